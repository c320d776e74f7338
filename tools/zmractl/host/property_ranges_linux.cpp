// The platform layer's host-side query, on the camera's V4L2 node.
#include "host/property_ranges.h"

#include "platform/linux/host_property_ranges.h"

#include <sstream>

namespace zmractl {
namespace {

// Room for the whole menu text of one property, allocated anew for each query.
constexpr size_t kMenuBytes = 4096;

// Splits the text into lines and each line at its first tab, so "1<TAB>50 Hz" becomes {1, "50 Hz"}
// and a further tab stays in the name. A line without a tab, or whose number does not parse or fit
// an int, is skipped and the rest still count.
std::vector<std::pair<int32_t, std::string>> MenuEntries(const std::string &text) {
    std::vector<std::pair<int32_t, std::string>> entries;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        try {
            entries.emplace_back(std::stoi(line.substr(0, tab)), line.substr(tab + 1));
        } catch (const std::exception &) {
            // A line that is not "value<TAB>name" is no entry.
        }
    }
    return entries;
}

std::optional<PropertyRange> QueryOne(const std::string &node, StandardSet set, int32_t id) {
    // A negative id has to stop here, because the cast below would turn -1 into 4294967295.
    if (node.empty() || id < 0) return std::nullopt;
    zmra_platform_property_range answer{};
    std::string menu(kMenuBytes, '\0');
    const int result = zmra_platform_query_property_range(node.c_str(), set == StandardSet::ProcessingUnit ? 0 : 1,
                                                          static_cast<uint32_t>(id), &answer, menu.data(),
                                                          menu.size());
    // Whatever the reason for the failure, the caller sees only an empty entry.
    if (result != ZMRA_PROPERTY_RANGE_OK) return std::nullopt;
    PropertyRange range;
    range.minimum = answer.minimum;
    range.maximum = answer.maximum;
    range.step = answer.step;
    range.defaultValue = answer.default_value;
    range.readOnly = (answer.flags & ZMRA_PROPERTY_FLAG_READ_ONLY) != 0;
    range.inactive = (answer.flags & ZMRA_PROPERTY_FLAG_INACTIVE) != 0;
    range.hasAuto = (answer.flags & ZMRA_PROPERTY_FLAG_AUTO) != 0;
    // A kind that is neither boolean nor menu stays Integer, the default.
    if (answer.kind == ZMRA_PROPERTY_KIND_BOOLEAN) range.kind = PropertyRange::Kind::Boolean;
    if (answer.kind == ZMRA_PROPERTY_KIND_MENU) {
        range.kind = PropertyRange::Kind::Menu;
        // c_str() ends the text at its first NUL; passing the whole string would bring in the
        // unused zero bytes of the buffer.
        range.menu = MenuEntries(menu.c_str());
    }
    return range;
}

}  // namespace

std::string RangeSource(const std::string &node, const std::string &) { return node; }

// Each query opens the node for itself: opening it is cheap.
std::vector<std::optional<PropertyRange>> QueryPropertyRanges(const std::string &node,
                                                              const std::vector<StandardProperty> &properties) {
    std::vector<std::optional<PropertyRange>> ranges;
    ranges.reserve(properties.size());
    for (const StandardProperty &property : properties) ranges.push_back(QueryOne(node, property.set, property.id));
    return ranges;
}

}  // namespace zmractl
