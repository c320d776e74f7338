// The standard ids of the two property sets, as the platform numbers them.
#include "service/property_names.h"

#include <cctype>

namespace zmractl {
namespace {

// Index = property id.
const std::vector<std::string> &Names(PropertySet set) {
    static const std::vector<std::string> kProcessingUnit = {
        "brightness",                // 0
        "contrast",                  // 1
        "hue",                       // 2
        "saturation",                // 3
        "sharpness",                 // 4
        "gamma",                     // 5
        "color-enable",              // 6
        "white-balance",             // 7
        "backlight-compensation",    // 8
        "gain",                      // 9
        "digital-multiplier",        // 10
        "digital-multiplier-limit",  // 11
        "white-balance-component",   // 12
        "powerline-frequency",       // 13
    };
    static const std::vector<std::string> kCameraTerminal = {
        "pan",                     // 0
        "tilt",                    // 1
        "roll",                    // 2
        "zoom",                    // 3
        "exposure",                // 4
        "iris",                    // 5
        "focus",                   // 6
        "scan-mode",               // 7
        "privacy",                 // 8
        "pan-tilt",                // 9
        "pan-relative",            // 10
        "tilt-relative",           // 11
        "roll-relative",           // 12
        "zoom-relative",           // 13
        "exposure-relative",       // 14
        "iris-relative",           // 15
        "focus-relative",          // 16
        "pan-tilt-relative",       // 17
        "focal-length",            // 18
        "auto-exposure-priority",  // 19
    };
    return set == PropertySet::ProcessingUnit ? kProcessingUnit : kCameraTerminal;
}

std::string Folded(const std::string &name) {
    std::string folded;
    for (char c : name) {
        if (c == '-' || c == '_' || c == ' ') continue;
        folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return folded;
}

}  // namespace

std::optional<int32_t> PropertyId(PropertySet set, const std::string &name) {
    const std::string wanted = Folded(name);
    if (wanted.empty()) return std::nullopt;
    const std::vector<std::string> &names = Names(set);
    for (size_t id = 0; id < names.size(); ++id) {
        if (Folded(names[id]) == wanted) return static_cast<int32_t>(id);
    }
    return std::nullopt;
}

std::string PropertyName(PropertySet set, int32_t id) {
    const std::vector<std::string> &names = Names(set);
    if (id < 0 || static_cast<size_t>(id) >= names.size()) return {};
    return names[static_cast<size_t>(id)];
}

std::vector<std::string> PropertyNames(PropertySet set) {
    return Names(set);
}

}  // namespace zmractl
