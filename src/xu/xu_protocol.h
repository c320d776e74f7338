// Identity of the camera's vendor extension unit and the controls on it.
// Register transfers and the flash protocol share the property set, the
// node and the header form; they differ in selector and payload length.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::xu {

// {C2B1CCAD-ABF6-48B8-8E37-32D4F3A3FEEC}
constexpr GUID kXuPropertySet = {0xC2B1CCAD, 0xABF6, 0x48B8,
                                 {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};

// Topology node of the extension unit; fixed, never looked up.
constexpr ULONG kXuNodeId = 3;

// Control selectors.
constexpr ULONG kSelectorSensorRegisters = 2;  // sensor-bus registers
constexpr ULONG kSelectorAsicRegisters = 3;    // controller (ASIC) and firmware registers
constexpr ULONG kSelectorFlashMutex = 10;
constexpr ULONG kSelectorFlashCommand = 11;
constexpr ULONG kSelectorFlashData = 12;

// The flags of the request header (KSP_NODE), not of the command block.
constexpr ULONG kHeaderSet = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000002
constexpr ULONG kHeaderGet = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;  // 0x10000001

// Register transfers move one 64-byte command block and one 64-byte reply.
constexpr ULONG kRegisterBlockLength = 64;

}  // namespace zmra::xu
