// The ranges of the standard properties, from the system rather than the
// library (whose exports pass ids and values through and give no ranges):
// on Linux the platform layer's host-side query of the camera's V4L2 node
// (platform/linux/host_property_ranges.h); on Windows IAMVideoProcAmp and
// IAMCameraControl's GetRange on the camera's capture filter, which the
// system device enumerator's moniker of its device path gives.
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

// Where the system answers for a camera's ranges: its video node on Linux,
// its device path on Windows; empty when it has none there.
std::string RangeSource(const std::string &node, const std::string &devicePath);

struct StandardProperty {
    StandardSet set;
    int32_t id;
};

// The ranges of `properties`, in their order, on the camera that `source`
// (RangeSource) names; an entry is empty when the system gives none (no
// source, a simulated camera on Linux, a property the camera lacks, a
// filter without the interfaces). One look-up of the camera serves all.
std::vector<std::optional<PropertyRange>> QueryPropertyRanges(const std::string &source,
                                                              const std::vector<StandardProperty> &properties);

// The range of one property, as above.
std::optional<PropertyRange> QueryPropertyRange(const std::string &source, StandardSet set, int32_t id);

// "min=0 max=255 step=1 default=128 flags=inactive", with the menu's
// entries as "menu: 0 Disabled, 1 50 Hz, 2 60 Hz".
std::string DescribeRange(const PropertyRange &range);

// The menu entry's name of `value`, or empty.
std::string MenuName(const PropertyRange &range, int32_t value);

}  // namespace zmractl
