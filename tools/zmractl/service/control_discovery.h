// What a camera answers: every control read once, with its value, or why
// it has none. A standard property whose read fails is one this camera
// lacks ("not supported by this camera"); the switches are listed as
// write-only.
#pragma once

#include "host/property_ranges.h"
#include "service/controls.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace zmractl {

struct ControlReading {
    const Control *control = nullptr;
    std::optional<nlohmann::json> value;  // empty: not read (see below)
    bool unsupported = false;             // a standard property the camera lacks
    std::optional<int32_t> resultCode;    // the failed read's result code
    std::string error;                    // the failed read in words
    std::optional<PropertyRange> range;   // a standard property's, where the system gives it
};

// Reads every control of AllControls() in order. A failed read is kept in
// its entry; a missing export still throws (LibraryUnavailable).
std::vector<ControlReading> DiscoverControls(const ControlTarget &target);

// The system's range of a standard property on the camera that `source`
// names (RangeSource: its video node on Linux, its device path on
// Windows); empty for other controls and where the system gives none.
std::optional<PropertyRange> SystemRange(const Control &control, const std::string &source);

// The rule of every control, for a standard property too: a value outside
// the camera's range, where the system gives one, is refused (BadInput,
// "LABEL: '300' is outside 0 to 255 (the camera's range)"), and so is any
// value of a property the camera holds read only. `source` as above.
void CheckSystemRange(const Control &control, const std::string &source, const std::string &label,
                      const nlohmann::json &value);

// Adds the system's ranges of the standard properties of the camera that
// `source` names (none for an empty source), asking the system once.
void AddPropertyRanges(std::vector<ControlReading> &readings, const std::string &source);

// Only the controls the camera has: without the standard properties it
// lacks.
std::vector<ControlReading> PresentControls(const std::vector<ControlReading> &readings);

// "not supported by this camera", "write only: on or off; ...", the value,
// or the failure.
std::string DescribeReading(const ControlReading &reading);

// One entry as JSON: name, value or supported:false or error, the id of a
// standard property, readable and writable.
nlohmann::json ReadingJson(const ControlReading &reading);
// The same without the "range" object, for front ends that give the range
// in their own terms.
nlohmann::json ReadingFields(const ControlReading &reading);

// Whether a read failed for another reason than a missing property.
bool AnyReadFailed(const std::vector<ControlReading> &readings);

}  // namespace zmractl
