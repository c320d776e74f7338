// The standard video-processing and camera-control properties the camera's
// driver answers: a property exists exactly when it holds a value. Most
// also have a range, which the driver reports (IAMVideoProcAmp::GetRange,
// IAMCameraControl::GetRange on Windows) and keeps a set value to.
#pragma once

#include "platform/platform.h"

#include <map>
#include <optional>

namespace zmra::sim {

// What the driver says of a property's values: its bounds, the step from
// the minimum, its power-on value and whether it has an automatic mode.
struct StandardRange {
    LONG minimum = 0;
    LONG maximum = 0;
    LONG step = 1;
    LONG defaultValue = 0;
    bool hasAuto = false;
};

class StandardProperties {
public:
    std::optional<LONG> Find(const GUID &set, ULONG id) const;
    bool HasSet(const GUID &set) const;
    // Stores the value as given; a property that existed keeps its range
    // and mode.
    void Store(const GUID &set, ULONG id, LONG value);
    void Remove(const GUID &set, ULONG id);

    // The range of a property that exists and has one.
    std::optional<StandardRange> Range(const GUID &set, ULONG id) const;
    // Gives an existing property a range, or takes it away (nullopt).
    void SetRange(const GUID &set, ULONG id, std::optional<StandardRange> range);
    // Whether the property's automatic mode holds it now.
    bool Automatic(const GUID &set, ULONG id) const;
    void SetAutomatic(const GUID &set, ULONG id, bool automatic);

    // What the driver keeps of a value set to the property: inside the
    // range, the nearest step from the minimum (halves round up). A value
    // outside the range, or of a property without one, is kept as sent:
    // the driver checks no bounds, the camera's firmware does not either,
    // and hosts that know the range refuse such a value before sending it.
    LONG Stepped(const GUID &set, ULONG id, LONG value) const;

private:
    struct Key {
        GUID set;
        ULONG id;
    };
    struct KeyLess {
        bool operator()(const Key &a, const Key &b) const;
    };
    struct Entry {
        LONG value = 0;
        std::optional<StandardRange> range;
        bool automatic = false;
    };
    std::map<Key, Entry, KeyLess> entries_;
};

}  // namespace zmra::sim
