// Every value zmractl can read or set, by name: the image controls, the GPIO
// pins, the accelerometer, the AE and AWB switches, and the standard
// processing-unit ("pu.brightness") and camera-terminal ("ct.zoom")
// properties. One table serves the per-control commands, get, set, watch,
// controls, save and load, and any other front end (a web panel) that needs
// them: nothing here prints or parses a command line.
//
// Values are JSON: a number (exposure in ms, gain, GPIO byte, property), an
// array of three numbers (colour gains, accelerometer), or "on"/"off"
// (switches). Names are case-insensitive; '-', '_' and blanks do not count.
//
// The table and the lookups may be used from several threads; the calls go
// to the library, whose own rules for threads apply.
//
// Calls that fail throw a Failure (failure.h): a camera failure carries the
// library's result code and says what failed in words ("register read
// failed (-21)"), without the control's name; a missing export is
// ExitStatus::LibraryUnavailable. Values that cannot be taken are BadInput.
#pragma once

#include "service/property_names.h"
#include "host/zmra_api.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zmractl {

enum class ControlGroup {
    Image,     // exposure, gain, color-gain: addressed per sensor
    Io,        // gpio1, gpio2, accel
    Switch,    // ae, awb: the library can set them but not read them
    Standard,  // pu.* and ct.*: passed through by id
};

struct Control {
    std::string name;     // canonical: "exposure", "gpio1", "pu.brightness"
    ControlGroup group;
    std::string summary;  // one line for help
    std::string range;    // what it takes, in words: "1 to 32 (held 1 to 31, ...)"
    std::string unit;     // "ms" or empty
    bool readable = true;
    bool writable = true;
    // Standard properties: their set and id.
    std::optional<PropertySet> set;
    int32_t id = -1;
};

// Where a control's calls go: the loaded library and the sensor selection
// (0 first, 1 second, 2 both) of the exposure and gain exports. The camera
// and sensor type are selected beforehand (zMRAEAWB_SelectDevice,
// zMRAEAWB_SetSensorType).
struct ControlTarget {
    const ZmraApi &api;
    int32_t sensor = 0;
};

// Every control, in the order that lists show them.
const std::vector<Control> &AllControls();

// The control of a name; standard properties also by id ("pu.42"). Null
// when nothing matches.
const Control *FindControl(const std::string &name);
// Like FindControl, but a BadInput Failure naming the closest known name
// when nothing matches.
const Control &RequireControl(const std::string &name);
std::vector<std::string> ControlNames();

// A typed value ("2.5", "1:1.25:1.5", "0xa5", "ON") as the control's JSON
// value, checked against its range. Throws BadInput.
nlohmann::json ParseControlValue(const Control &control, const std::string &text);
// A JSON value (from a settings file) checked the same way; returns it in
// the control's own form (floats as the library will take them).
nlohmann::json CheckControlValue(const Control &control, const nlohmann::json &value);
// The value as people read it: "20 ms", "1 1.25 1.5", "165 (0xa5)", "on".
std::string FormatControlValue(const Control &control, const nlohmann::json &value);

// What one read gave: the value, and the library's result code (ZMRA_OK:
// the value holds). A refusal is a value here, not a Failure, for a caller
// that reads many controls and expects some to be missing; a missing
// export or a control that cannot be read still throws.
struct ControlRead {
    nlohmann::json value;
    int32_t result = 0;
};
ControlRead TryReadControl(const Control &control, const ControlTarget &target);
// Reads the control from the camera. Throws a Failure.
nlohmann::json ReadControl(const Control &control, const ControlTarget &target);

// What a set did: the value asked for, and the value the camera holds
// afterwards when it can be read back.
struct SetOutcome {
    nlohmann::json requested;
    std::optional<nlohmann::json> held;  // empty: the control cannot be read back
    // The held value differs from the request by more than the control's
    // documented rounding (a value beyond its range, a property the camera
    // limits).
    bool clamped = false;
};

// Writes the value (as ParseControlValue or CheckControlValue gave it),
// then reads it back where a read exists. Throws a Failure.
SetOutcome WriteControl(const Control &control, const ControlTarget &target,
                        const nlohmann::json &value);

// "gain: set 2 → camera holds 1.9375", "gain: set 32 → clamped to 31",
// "ae: set on (the library cannot read it back)", under `label`.
std::string DescribeSet(const Control &control, const std::string &label, const SetOutcome &outcome);

// Whether `held` is what the documented rounding makes of `requested`.
bool WithinRounding(const Control &control, const nlohmann::json &requested,
                    const nlohmann::json &held);

// The library's answer "this camera has no such property": a standard
// property read that fails with ZMRA_ERR_PROPERTY_READ.
bool IsUnsupportedProperty(const Control &control, std::optional<int32_t> resultCode);

}  // namespace zmractl
