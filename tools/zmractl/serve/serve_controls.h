// How the panel shows the controls of the control table (controls.h): the
// group it puts each in, the kind of widget, and the sliders' ranges. What
// a control takes, reads and holds is the table's alone.
#pragma once

#include "service/control_discovery.h"

#include <nlohmann/json.hpp>

namespace zmractl {

// One control as the page gets it: the reading (value, or why there is
// none) with the widget's kind, group and range.
nlohmann::json PanelEntry(const ControlReading &reading);

// A JSON value from the page in the table's terms: true and false are the
// switches' "on" and "off"; everything else is as the page sent it.
nlohmann::json TableValue(const Control &control, const nlohmann::json &value);

}  // namespace zmractl
