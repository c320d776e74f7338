/*
 * Keeps the table of controls the panel offers and translates between it and the command line's
 * words. PanelControls builds the table on first use, and FindPanelControl hands out pointers into
 * it. Describe turns an entry into JSON, and SetWords turns an entry and a JSON value into the
 * words of a command, or throws BadInput when the value has the wrong type or shape. The ranges go
 * only into the description; SetWords does not compare a value with them.
 */
#include "serve_controls.h"

#include "failure.h"
#include "property_names.h"

#include <algorithm>
#include <cctype>

namespace zmractl {
namespace {

// The slider ranges. Exposure: the sliders go to one second, which
// common timings hold; the field takes what the command takes.
constexpr double kExposureSliderMs = 1000.0;
constexpr double kHighestGain = 31.0;
// 1/16 is exact in binary, so repeated steps gather no rounding error: from 1 to 31 there are 480
// of them.
constexpr double kGainStep = 1.0 / 16.0;
// 255/64 is 3.984375, exactly 255 steps of 1/64 up from 0, so the top of the slider falls on a
// step.
constexpr double kHighestColorGain = 255.0 / 64.0;
constexpr double kColorGainStep = 1.0 / 64.0;

const char *KindName(ControlKind kind) {
    switch (kind) {
        case ControlKind::Switch: return "switch";
        case ControlKind::Number: return "number";
        case ControlKind::Triple: return "triple";
        case ControlKind::Byte: return "byte";
        case ControlKind::Property: return "property";
    }
    return "";
}

// The fixed controls come first, then one entry for each property name of the two sets. Switches
// and properties give no range here, and Describe then sends none.
std::vector<PanelControl> MakeControls() {
    std::vector<PanelControl> all = {
        {"ae", "Automatic exposure", "auto", ControlKind::Switch, {"ae"}, "state", ""},
        {"awb", "Automatic white balance", "auto", ControlKind::Switch, {"awb"}, "state", ""},
        {"exposure", "Exposure", "image", ControlKind::Number, {"exposure"}, "ms", "ms",
         0, kExposureSliderMs, 0.1},
        {"gain", "Global gain", "image", ControlKind::Number, {"gain"}, "gain", "×",
         1, kHighestGain, kGainStep},
        {"color-gain", "Colour gains", "image", ControlKind::Triple, {"color-gain"}, "gains",
         "×", 0, kHighestColorGain, kColorGainStep},
        {"gpio1", "GPIO pin 1", "gpio", ControlKind::Byte, {"gpio", "1"}, "value", "", 0, 255, 1},
        {"gpio2", "GPIO pin 2", "gpio", ControlKind::Byte, {"gpio", "2"}, "value", "", 0, 255, 1},
    };
    for (PropertySet set : {PropertySet::ProcessingUnit, PropertySet::CameraTerminal}) {
        // The word is the name's prefix, the group and the first command word at once. The prefix
        // keeps two properties apart if both sets use the same name.
        const std::string word = set == PropertySet::ProcessingUnit ? "pu" : "ct";
        for (const std::string &name : PropertyNames(set)) {
            all.push_back({word + "." + name, name, word, ControlKind::Property, {word, name},
                           "value", ""});
        }
    }
    return all;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Numbers go to the command as the shortest text that reads back the same.
std::string NumberWord(const PanelControl &control, const nlohmann::json &value) {
    // Text that looks like a number is refused too: 5 passes and gives the word 5, "5" throws.
    if (!value.is_number()) {
        throw BadInput(control.name + ": the value must be a number, not " + value.dump());
    }
    return value.dump();
}

}  // namespace

const std::vector<PanelControl> &PanelControls() {
    // Built once, even if several threads ask first at the same moment, and constant afterwards,
    // so pointers to its entries stay valid.
    static const std::vector<PanelControl> controls = MakeControls();
    return controls;
}

// Only the wanted name is lowered, so names in the table must be lower case to be found. An
// unknown name gives null, which the caller has to check.
const PanelControl *FindPanelControl(const std::string &name) {
    const std::string wanted = Lower(name);
    for (const PanelControl &control : PanelControls()) {
        if (control.name == wanted) return &control;
    }
    return nullptr;
}

std::vector<std::string> SetWords(const PanelControl &control, const nlohmann::json &value) {
    std::vector<std::string> words = control.command;
    switch (control.kind) {
        case ControlKind::Switch:
            if (value.is_boolean()) {
                words.push_back(value.get<bool>() ? "on" : "off");
            } else if (value.is_string() && (Lower(value.get<std::string>()) == "on" ||
                                             Lower(value.get<std::string>()) == "off")) {
                words.push_back(Lower(value.get<std::string>()));
            } else {
                throw BadInput(control.name + ": the value must be true or false, not " +
                               value.dump());
            }
            break;
        case ControlKind::Triple:
            if (!value.is_array() || value.size() != 3) {
                throw BadInput(control.name + ": the value must be three numbers, not " +
                               value.dump());
            }
            // "--" ends the options, so that no number reads as one.
            words.push_back("--");
            for (const nlohmann::json &each : value) words.push_back(NumberWord(control, each));
            break;
        // Number, Byte and Property all take a single number, so a new kind that takes anything
        // else needs its own case.
        default:
            words.push_back("--");
            words.push_back(NumberWord(control, value));
            break;
    }
    return words;
}

nlohmann::json Describe(const PanelControl &control) {
    nlohmann::json described = {{"name", control.name},
                                 {"label", control.label},
                                 {"group", control.group},
                                 {"kind", KindName(control.kind)}};
    if (control.kind == ControlKind::Switch) described["set_only"] = true;
    if (!control.unit.empty()) described["unit"] = control.unit;
    // An entry without a range has no max above its min, and the three keys are left out.
    // Exposure, from 0 to 1000, gets all three.
    if (control.max > control.min) {
        described["min"] = control.min;
        described["max"] = control.max;
        described["step"] = control.step;
    }
    return described;
}

}  // namespace zmractl
