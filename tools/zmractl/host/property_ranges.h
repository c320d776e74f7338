// The ranges of the standard properties, from the system rather than the
// library (whose exports pass ids and values through and give no ranges):
// on Linux the platform layer's host-side query of the camera's V4L2 node
// (platform/linux/host_property_ranges.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zmractl {

struct PropertyRange {
    enum class Kind { Integer, Boolean, Menu };
    int32_t minimum = 0;
    int32_t maximum = 0;
    int32_t step = 1;
    int32_t defaultValue = 0;
    Kind kind = Kind::Integer;
    bool readOnly = false;
    bool inactive = false;  // its auto mode holds it now
    bool hasAuto = false;
    std::vector<std::pair<int32_t, std::string>> menu;  // value, name
};

// The two standard property sets, as the system numbers them.
enum class StandardSet { ProcessingUnit, CameraTerminal };

// The range of property `id` of `set` on the camera whose video node is
// `node`; empty when the system gives none (no node, a simulated camera, a
// property the camera lacks, or a platform without the query).
std::optional<PropertyRange> QueryPropertyRange(const std::string &node, StandardSet set, int32_t id);

// "min=0 max=255 step=1 default=128 flags=inactive", with the menu's
// entries as "menu: 0 Disabled, 1 50 Hz, 2 60 Hz".
std::string DescribeRange(const PropertyRange &range);

// The menu entry's name of `value`, or empty.
std::string MenuName(const PropertyRange &range, int32_t value);

}  // namespace zmractl
