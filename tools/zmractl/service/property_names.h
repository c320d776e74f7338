// The standard video properties by name: the processing-unit set ("pu",
// the video-processing amplifier) and the camera-terminal set ("ct",
// camera control). The library passes ids through untouched; the names
// are only for people.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zmractl {

enum class PropertySet { ProcessingUnit, CameraTerminal };

// The id of a property name. Case, '-', '_' and blanks do not matter:
// "white-balance", "White Balance" and "whitebalance" are one name.
std::optional<int32_t> PropertyId(PropertySet set, const std::string &name);

// The name of a property id, or empty for an id without one.
std::string PropertyName(PropertySet set, int32_t id);

// Every name of the set, in id order.
std::vector<std::string> PropertyNames(PropertySet set);

// The V4L2 name of the control a property is on Linux, as v4l2-ctl prints
// it ("white_balance_temperature", "zoom_absolute"), or empty.
std::string V4l2Name(PropertySet set, int32_t id);

// The property of a V4L2 control name, folded as above; a name V4L2 has
// twice ("exposure_absolute", "exposure_time_absolute") gives one property.
struct PropertyKey {
    PropertySet set;
    int32_t id;
};
std::optional<PropertyKey> PropertyOfV4l2Name(const std::string &name);

// Every V4L2 name, for suggestions.
std::vector<std::string> V4l2Names();

// The label people read: "White balance temperature", "Power line frequency".
std::string PropertyLabel(PropertySet set, int32_t id);

}  // namespace zmractl
