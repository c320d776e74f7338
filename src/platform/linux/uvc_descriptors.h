// Reading a USB device's descriptors as sysfs gives them (the `descriptors`
// attribute: the device descriptor, then every configuration descriptor
// with the interface, endpoint and class-specific descriptors that follow
// it) to find one video-class extension unit and what uvcvideo will make
// of it.
#pragma once

#include "com_runtime.h"

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace zmra::platform {

struct ExtensionUnit {
    uint8_t id = 0;  // bUnitID
    // bmControls: bit N-1 (byte (N-1)/8, least significant bit first) for
    // selector N. Bits beyond the descriptor's bControlSize are clear.
    std::array<uint8_t, 32> controls{};
    // Whether uvcvideo puts the unit in a video chain: reached from an
    // output terminal through the source ids, or, as the driver's forward
    // scan does, a one-input unit fed by an entity of the chain. A unit
    // outside every chain is unknown to the driver (ENOENT).
    bool inChain = false;
};

// Whether the unit's bmControls has selector `selector`'s bit set.
bool HasControl(const ExtensionUnit &unit, uint8_t selector);

// The VideoControl extension-unit descriptor (CS_INTERFACE 0x24,
// VC_EXTENSION_UNIT 0x06) that belongs to interface `interfaceNumber` and
// whose guidExtensionCode, laid out as the GUID is in memory, equals
// `unit`. Nothing when there is none. A truncated or malformed descriptor
// ends the walk: what follows it cannot be trusted.
std::optional<ExtensionUnit> FindExtensionUnit(const std::vector<uint8_t> &descriptors,
                                               uint8_t interfaceNumber, const GUID &unit);

}  // namespace zmra::platform
