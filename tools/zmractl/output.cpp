/*
 * Writes a command's results and failures, as one line of JSON or as text, and keeps a live
 * reading that is rewritten in place apart from ordinary lines. A live reading leaves its line
 * open, so every other kind of output first calls EndLive to finish it. Each write is flushed at
 * once, so a reader on a pipe sees it without delay.
 */
#include "output.h"

namespace zmractl {

void Output::Result(nlohmann::json object, const std::string &text) {
    EndLive();
    if (json_) {
        object["ok"] = true;
        out_ << object.dump() << '\n';
    } else {
        out_ << text << '\n';
    }
    out_.flush();
}

void Output::LiveResult(nlohmann::json object, const std::string &text) {
    if (!live_) {
        Result(std::move(object), text);
        return;
    }
    // Back to the start of the line, the reading, then clear what is left
    // of a longer earlier one.
    out_ << '\r' << text << "\x1b[K";
    out_.flush();
    liveLineOpen_ = true;
}

void Output::EndLive() {
    if (!liveLineOpen_) return;
    out_ << '\n';
    out_.flush();
    liveLineOpen_ = false;
}

void Output::Failure(const std::string &origin, const std::string &command,
                     const std::string &message, std::optional<int32_t> resultCode,
                     int exitStatus) {
    // The message goes to the error stream in both modes; JSON mode adds an object on the output
    // stream.
    EndLive();
    const std::string where = origin.empty() ? std::string{} : origin + ": ";
    err_ << "zmractl: " << where << message << '\n';
    err_.flush();
    if (!json_) return;
    nlohmann::json object = {{"ok", false}, {"message", message}, {"status", exitStatus}};
    if (!command.empty()) object["command"] = command;
    if (!origin.empty()) object["origin"] = origin;
    if (resultCode) object["code"] = *resultCode;
    out_ << object.dump() << '\n';
    out_.flush();
}

void Output::Plain(const std::string &text) {
    EndLive();
    out_ << text;
    if (!text.empty() && text.back() != '\n') out_ << '\n';
    out_.flush();
}

}  // namespace zmractl
