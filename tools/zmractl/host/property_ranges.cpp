/*
 * Holds the platform-independent part of the range queries: the single-property query, which goes
 * through the list version, and the text forms of a range and its menu values.
 */
#include "host/property_ranges.h"

namespace zmractl {

std::optional<PropertyRange> QueryPropertyRange(const std::string &source, StandardSet set, int32_t id) {
    // The list version returns one entry for each property asked for, empty or not, so front()
    // exists.
    return QueryPropertyRanges(source, {StandardProperty{set, id}}).front();
}

std::string DescribeRange(const PropertyRange &range) {
    std::string text = "min=" + std::to_string(range.minimum) + " max=" + std::to_string(range.maximum) +
                       " step=" + std::to_string(range.step) + " default=" + std::to_string(range.defaultValue);
    std::string flags;
    if (range.readOnly) flags += ",read-only";
    if (range.inactive) flags += ",inactive";
    if (range.hasAuto) flags += ",auto";
    // Each flag brings its own comma and the first is cut off: ",read-only,auto" becomes
    // "read-only,auto".
    if (!flags.empty()) text += " flags=" + flags.substr(1);
    if (range.kind == PropertyRange::Kind::Menu && !range.menu.empty()) {
        text += " menu:";
        for (size_t i = 0; i < range.menu.size(); ++i) {
            text += (i == 0 ? " " : ", ") + std::to_string(range.menu[i].first) + " " + range.menu[i].second;
        }
    }
    return text;
}

std::string MenuName(const PropertyRange &range, int32_t value) {
    for (const auto &[entry, name] : range.menu) {
        if (entry == value) return name;
    }
    return {};
}

}  // namespace zmractl
