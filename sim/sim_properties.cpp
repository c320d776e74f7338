/*
 * Keeps property values in a map ordered by set and id, each entry holding a value, an optional
 * range and a mode flag. Store is the call that creates an entry; SetRange and SetAutomatic change
 * nothing when the entry is absent, so Store has to come first. Stepped only computes a value,
 * which the caller then stores.
 */
#include "sim_properties.h"

#include <cstdint>
#include <cstring>

namespace zmra::sim {

bool StandardProperties::KeyLess::operator()(const Key &a, const Key &b) const {
    // The byte order of a GUID means nothing in itself; the map only needs some consistent order.
    const int bySet = std::memcmp(&a.set, &b.set, sizeof(GUID));
    if (bySet != 0) return bySet < 0;
    return a.id < b.id;
}

std::optional<LONG> StandardProperties::Find(const GUID &set, ULONG id) const {
    auto found = entries_.find(Key{set, id});
    if (found == entries_.end()) return std::nullopt;
    return found->second.value;
}

bool StandardProperties::HasSet(const GUID &set) const {
    for (const auto &entry : entries_) {
        if (IsEqualGUID(entry.first.set, set)) return true;
    }
    return false;
}

void StandardProperties::Store(const GUID &set, ULONG id, LONG value) {
    entries_[Key{set, id}].value = value;
}

void StandardProperties::Remove(const GUID &set, ULONG id) { entries_.erase(Key{set, id}); }

std::optional<StandardRange> StandardProperties::Range(const GUID &set, ULONG id) const {
    auto found = entries_.find(Key{set, id});
    if (found == entries_.end()) return std::nullopt;
    return found->second.range;
}

void StandardProperties::SetRange(const GUID &set, ULONG id, std::optional<StandardRange> range) {
    auto found = entries_.find(Key{set, id});
    if (found != entries_.end()) found->second.range = range;
}

bool StandardProperties::Automatic(const GUID &set, ULONG id) const {
    auto found = entries_.find(Key{set, id});
    return found != entries_.end() && found->second.automatic;
}

void StandardProperties::SetAutomatic(const GUID &set, ULONG id, bool automatic) {
    auto found = entries_.find(Key{set, id});
    if (found != entries_.end()) found->second.automatic = automatic;
}

LONG StandardProperties::Stepped(const GUID &set, ULONG id, LONG value) const {
    const std::optional<StandardRange> range = Range(set, id);
    if (!range || range->step <= 1 || value < range->minimum || value > range->maximum) return value;
    const int64_t step = range->step;
    // Widened to 64 bits because the distance between two LONGs can overflow a LONG.
    const int64_t offset = int64_t{value} - range->minimum;
    int64_t stepped = range->minimum + (offset + step / 2) / step * step;
    // Rounding up can pass a maximum that is not on a step: with 0 to 10 in steps of 4, 10 rounds
    // to 12 and comes back to 8.
    if (stepped > range->maximum) stepped -= step;
    return static_cast<LONG>(stepped);
}

}  // namespace zmra::sim
