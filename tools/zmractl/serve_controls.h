// The controls the panel shows, each tied to the zmractl command that reads
// and sets it, so that the panel's values pass the command's own checks.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace zmractl {

enum class ControlKind {
    Switch,    // ae, awb: on or off, cannot be read back
    Number,    // exposure, gain: one float
    Triple,    // color-gain: three floats
    Byte,      // a GPIO pin's register, 0 to 255
    Property,  // a standard property: an integer, present or not
};

struct PanelControl {
    std::string name;   // "exposure", "gpio1", "pu.brightness"
    std::string label;  // for people
    std::string group;  // "auto", "image", "gpio", "pu", "ct"
    ControlKind kind;
    std::vector<std::string> command;  // the command words that address it
    std::string key;                   // where its command's JSON has the value
    std::string unit;
    // The slider's range and step; the command's checks have the last word.
    double min = 0, max = 0, step = 1;
};

const std::vector<PanelControl> &PanelControls();
const PanelControl *FindPanelControl(const std::string &name);

// The command words that set `control` to the JSON `value`. Throws a
// BadInput Failure for a value of the wrong JSON type; the range is the
// command's to check.
std::vector<std::string> SetWords(const PanelControl &control, const nlohmann::json &value);

// The control as the page describes it (without a value).
nlohmann::json Describe(const PanelControl &control);

}  // namespace zmractl
