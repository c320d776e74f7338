#include "serve/serve_controls.h"

#include "host/result_words.h"

namespace zmractl {
namespace {

using Json = nlohmann::json;

struct Widget {
    const char *name;
    const char *label;
    const char *group;  // the page's section: "auto", "image", "gpio"
    const char *kind;   // "switch", "number", "triple", "byte"
    double min, max, step;
};

// The sliders: the exposure over the 65535 lines of the usual timing (24 MHz,
// 1000 clocks a line: 2730.625 ms; the field takes what the control takes);
// the gains over what the gain code holds.
constexpr Widget kWidgets[] = {
    {"ae", "Automatic exposure", "auto", "switch", 0, 0, 0},
    {"awb", "Automatic white balance", "auto", "switch", 0, 0, 0},
    {"exposure", "Exposure", "image", "number", 0, 2730.625, 0.1},
    {"gain", "Global gain", "image", "number", 1, 31, 1.0 / 16},
    {"color-gain", "Colour gains", "image", "triple", 0, 255.0 / 64, 1.0 / 64},
    {"gpio1", "GPIO pin 1", "gpio", "byte", 0, 255, 1},
    {"gpio2", "GPIO pin 2", "gpio", "byte", 0, 255, 1},
    {"accel", "Accelerometer", "io", "readings", 0, 0, 0},
};

const Widget *WidgetOf(const Control &control) {
    for (const Widget &widget : kWidgets) {
        if (control.name == widget.name) return &widget;
    }
    return nullptr;
}

}  // namespace

nlohmann::json PanelEntry(const ControlReading &reading) {
    const Control &control = *reading.control;
    // The page gets the table's range text under "range"; the system's
    // range comes as min, max, step and menu below, so ReadingJson's range
    // object is not built only to be dropped.
    nlohmann::json entry = ReadingFields(reading);
    entry["range"] = control.range;
    if (const Widget *widget = WidgetOf(control)) {
        entry["label"] = widget->label;
        entry["group"] = widget->group;
        entry["kind"] = widget->kind;
        if (widget->max > widget->min) {
            entry["min"] = widget->min;
            entry["max"] = widget->max;
            entry["step"] = widget->step;
        }
        // The gain's slider stops at the steps its code holds (the page
        // knows the code's rule: 16 steps in each doubling).
        if (control.name == "gain") entry["scale"] = "gain-code";
    } else {  // a standard property: "pu.brightness" under "pu"
        const size_t dot = control.name.find('.');
        if (!entry.contains("label")) entry["label"] = control.name.substr(dot + 1);
        entry["group"] = control.name.substr(0, dot);
        entry["kind"] = "property";
        // Sliders and menus where the system gives the camera's range
        // (ReadingJson's "range" object holds it; the text stays "range_text").
        if (reading.range) {
            const PropertyRange &range = *reading.range;
            entry["min"] = range.minimum;
            entry["max"] = range.maximum;
            entry["step"] = range.step > 0 ? range.step : 1;
            entry["default"] = range.defaultValue;
            if (range.kind == PropertyRange::Kind::Menu) {
                Json &menu = entry["menu"] = Json::array();
                for (const auto &[value, name] : range.menu) {
                    Json item = Json::object();
                    item["value"] = value;
                    item["name"] = name;
                    menu.push_back(std::move(item));
                }
            }
        }
    }
    entry["set_only"] = !control.readable;
    entry["available"] = control.readable ? reading.value.has_value() || !reading.unsupported
                                          : true;
    if (reading.unsupported) entry["error"] = "not supported by this camera";
    if (reading.resultCode) {
        entry["code_words"] = ResultWords(*reading.resultCode);
        if (!reading.unsupported) {
            std::string error = control.name + ": " + reading.error;
            if (IsUnsupportedProperty(control, reading.resultCode)) error += "; the camera may not have this property";
            entry["error"] = std::move(error);
        }
    }
    return entry;
}

nlohmann::json TableValue(const Control &control, const nlohmann::json &value) {
    if (control.group == ControlGroup::Switch && value.is_boolean()) {
        return value.get<bool>() ? "on" : "off";
    }
    return value;
}

}  // namespace zmractl
