// A camera's settings as a file: every control that can be both read and
// written, in a versioned JSON document that `save` writes and `load` puts
// back:
//
//   {
//     "schema": 1,
//     "format": "zmractl settings",
//     "sensor": 0,
//     "sensor-type": 0,
//     "settings": {
//       "exposure": 20, "gain": 2, "color-gain": [1, 1, 1],
//       "gpio1": 1, "gpio2": 0, "pu.brightness": 10, "ct.zoom": 100, ...
//     }
//   }
//
// "settings" holds the controls by name; exposure is in milliseconds. Saved
// are exposure, gain, colour gains and both GPIO pins of the sensor given,
// and the standard properties the camera answered. A file may hold fewer
// settings; only those are written. "sensor" records which sensor the
// values were read from; load writes them to the sensor it is given, so a
// file can carry settings from one sensor to another. "sensor-type" must
// match: the two sensor models keep their registers at other addresses.
//
// Loading checks the whole document before anything is written: the schema
// version, every name, every value's range, and that the sensor type is the
// one the file was saved with. It then writes, in this order, and reads each
// value back:
//   1. the processing-unit properties, by id;
//   2. the camera-terminal properties, by id (a camera may derive its
//      sensor exposure from them, so they go before the sensor values);
//   3. exposure, gain, colour gains;
//   4. GPIO pin 1, then pin 2.
// A saved gain that is a power of two is written as the float just above
// it, which the gain code holds exactly (the library writes an exact power
// of two one step below itself), so that a round trip restores it.
#pragma once

#include "service/controls.h"

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <vector>

namespace zmractl {

constexpr int kSettingsSchema = 1;

struct Setting {
    const Control *control = nullptr;
    nlohmann::json value;  // as CheckControlValue gave it
};

struct SettingsDocument {
    int32_t sensorType = 0;
    int32_t sensor = 0;
    std::vector<Setting> settings;  // in write order
};

// Whether a control belongs in a settings file: readable and writable.
bool IsSetting(const Control &control);

// Reads every setting from the camera. Standard properties the camera lacks
// are left out; any other failed read throws.
nlohmann::json SaveSettings(const ControlTarget &target, int32_t sensorType);

// The document checked whole; throws a BadInput Failure that says what is
// wrong, and where, before any camera is touched.
SettingsDocument ParseSettings(const std::string &text);

// Refuses a document saved with another sensor type than `sensorType`.
void RequireSensorType(const SettingsDocument &document, int32_t sensorType);

struct AppliedSetting {
    const Control *control = nullptr;
    SetOutcome outcome;
};

// Writes every setting in order and reads each back. A failed write throws
// a Failure that tells how many settings were written before it.
std::vector<AppliedSetting> ApplySettings(const SettingsDocument &document,
                                          const ControlTarget &target);

}  // namespace zmractl
