#include "service/json_input.h"

#include "service/failure.h"

#include <vector>

namespace zmractl {
namespace {

using nlohmann::json;

// nlohmann's id for a number that does not fit a double.
constexpr int kNumberOverflow = 406;

// Refused while the parser descends, before anything deeper is built.
struct TooDeep {};

// The key each open object is at, for the message about a number.
class KeyTrail {
public:
    void Enter(int depth) { keys_.resize(static_cast<size_t>(depth) + 1); }
    void At(int depth, const std::string &key) {
        if (depth >= 1 && static_cast<size_t>(depth) <= keys_.size()) keys_[depth - 1] = key;
    }
    void Leave(int depth) { keys_.resize(static_cast<size_t>(depth)); }
    // The innermost key, or empty at the top.
    std::string Innermost() const {
        for (auto key = keys_.rbegin(); key != keys_.rend(); ++key)
            if (!key->empty()) return *key;
        return {};
    }

private:
    std::vector<std::string> keys_;
};

// "number overflow parsing '1e400'" -> "1e400"
std::string OverflowingNumber(const std::string &message) {
    const size_t open = message.find('\'');
    const size_t close = message.rfind('\'');
    if (open == std::string::npos || close <= open) return "a number";
    return message.substr(open + 1, close - open - 1);
}

}  // namespace

json ParseJsonInput(const std::string &text) {
    KeyTrail trail;
    // depth: how many objects and arrays enclose the event's place.
    const json::parser_callback_t bounded = [&trail](int depth, json::parse_event_t event, json &parsed) {
        switch (event) {
        case json::parse_event_t::object_start:
        case json::parse_event_t::array_start:
            if (depth >= kDeepestJson) throw TooDeep{};
            trail.Enter(depth);
            break;
        case json::parse_event_t::key:
            trail.At(depth, parsed.get<std::string>());
            break;
        case json::parse_event_t::object_end:
        case json::parse_event_t::array_end:
            trail.Leave(depth);
            break;
        default:
            break;
        }
        return true;
    };
    try {
        return json::parse(text, bounded);
    } catch (const TooDeep &) {
        throw BadInput("nested more than " + std::to_string(kDeepestJson) + " deep");
    } catch (const json::out_of_range &error) {
        if (error.id != kNumberOverflow) throw;
        const std::string key = trail.Innermost();
        const std::string number = OverflowingNumber(error.what());
        throw BadInput((key.empty() ? std::string() : "\"" + key + "\": ") + number +
                       " is beyond the range of a number");
    }
}

std::string JsonErrorText(const json::exception &error) {
    std::string what = error.what();
    if (!what.empty() && what[0] == '[') {
        const size_t tag = what.find("] ");
        if (tag != std::string::npos) what = what.substr(tag + 2);
    }
    return what;
}

}  // namespace zmractl
