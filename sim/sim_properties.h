// The standard video-processing and camera-control properties the camera's
// driver answers: a property exists exactly when it holds a value.
#pragma once

#include "platform/platform.h"

#include <map>
#include <optional>

namespace zmra::sim {

class StandardProperties {
public:
    std::optional<LONG> Find(const GUID &set, ULONG id) const;
    bool HasSet(const GUID &set) const;
    void Store(const GUID &set, ULONG id, LONG value);
    void Remove(const GUID &set, ULONG id);

private:
    struct Key {
        GUID set;
        ULONG id;
    };
    struct KeyLess {
        bool operator()(const Key &a, const Key &b) const;
    };
    std::map<Key, LONG, KeyLess> values_;
};

}  // namespace zmra::sim
