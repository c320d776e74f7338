// Reading a USB device's descriptors as sysfs gives them (the `descriptors`
// attribute: the device descriptor, then every configuration descriptor
// with the interface, endpoint and class-specific descriptors that follow
// it) to find the unit id of one video-class extension unit.
#pragma once

#include "com_runtime.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zmra::platform {

// The bUnitID of the VideoControl extension-unit descriptor (CS_INTERFACE
// 0x24, VC_EXTENSION_UNIT 0x06) that belongs to interface `interfaceNumber`
// and whose guidExtensionCode, laid out as the GUID is in memory, equals
// `unit`. Nothing when there is none. A truncated or malformed descriptor
// ends the walk: what follows it cannot be trusted.
std::optional<uint8_t> FindExtensionUnit(const std::vector<uint8_t> &descriptors,
                                         uint8_t interfaceNumber, const GUID &unit);

}  // namespace zmra::platform
