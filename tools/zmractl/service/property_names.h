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

}  // namespace zmractl
