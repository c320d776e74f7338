#include "sim_properties.h"

#include <cstring>

namespace zmra::sim {

bool StandardProperties::KeyLess::operator()(const Key &a, const Key &b) const {
    const int bySet = std::memcmp(&a.set, &b.set, sizeof(GUID));
    if (bySet != 0) return bySet < 0;
    return a.id < b.id;
}

std::optional<LONG> StandardProperties::Find(const GUID &set, ULONG id) const {
    auto found = values_.find(Key{set, id});
    if (found == values_.end()) return std::nullopt;
    return found->second;
}

bool StandardProperties::HasSet(const GUID &set) const {
    for (const auto &entry : values_) {
        if (IsEqualGUID(entry.first.set, set)) return true;
    }
    return false;
}

void StandardProperties::Store(const GUID &set, ULONG id, LONG value) {
    values_[Key{set, id}] = value;
}

void StandardProperties::Remove(const GUID &set, ULONG id) { values_.erase(Key{set, id}); }

}  // namespace zmra::sim
