// One register transfer's parameters, and the command blocks and replies
// that carry it. The byte layouts live in xu_request.cpp.
#pragma once

#include "platform/platform.h"
#include "xu/xu_protocol.h"

#include <array>
#include <cstdint>

namespace zmra::xu {

enum XuMode : int32_t {
    kModeAsic = 0,        // controller (ASIC) registers, 16-bit address
    kModeFirmware = 1,    // the firmware's 8-bit register space
    kModeSensor = 2,      // image-sensor registers over the sensor bus
};

struct XuRequest {
    int32_t mode = kModeAsic;
    uint32_t busSelect = 0;  // sensor: ZMRA_SENSOR_FIRST, _SECOND or _BOTH
    int32_t addr16 = 0;      // nonzero: the address has 16 bits, high byte first
    int32_t data16 = 0;      // nonzero: the data has 16 bits
    uint8_t slaveId = 0;     // sensor: the target's bus address
};

using XuCommandBlock = std::array<uint8_t, kRegisterBlockLength>;
using XuReply = std::array<uint8_t, kRegisterBlockLength>;

bool IsKnownMode(int32_t mode);

// Selector 3 carries controller and firmware registers, 2 the sensor bus.
ULONG SelectorFor(const XuRequest &request);

XuCommandBlock BuildWriteBlock(const XuRequest &request, uint16_t address, uint16_t value);
XuCommandBlock BuildReadBlock(const XuRequest &request, uint16_t address);

// The register value in a reply: bytes 1 and 2, low byte first, as wide as
// the request asks for.
uint16_t ReplyValue(const XuRequest &request, const XuReply &reply);

}  // namespace zmra::xu
