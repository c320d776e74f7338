// Byte 0 of a command block names the register space and the widths; the
// address follows high byte first, then (for a write) the value.
#include "xu/xu_request.h"
#include "xu/xu_protocol.h"

namespace zmra::xu {

namespace {

constexpr uint8_t kFlagRead = 0x80;
constexpr uint8_t kFlagFirmware = 0x20;
constexpr uint8_t kFlagFirstBus = 0x10;
constexpr uint8_t kFlagSecondBus = 0x08;
constexpr uint8_t kFlagData16 = 0x04;
constexpr uint8_t kFlagAddr16 = 0x02;
constexpr uint8_t kFlagSensor = 0x01;

uint8_t BusBits(uint32_t busSelect) {
    switch (busSelect) {
    case 0: return kFlagFirstBus;
    case 1: return kFlagSecondBus;
    case 2: return kFlagFirstBus | kFlagSecondBus;
    default: return 0;  // sent with neither bus: the camera decides
    }
}

uint8_t FlagsByte(const XuRequest &request) {
    switch (request.mode) {
    case kModeController:
        return request.addr16 ? kFlagAddr16 : 0;
    case kModeFirmware:
        return kFlagFirmware;
    default: {
        uint8_t flags = kFlagSensor | BusBits(request.busSelect);
        if (request.data16) flags |= kFlagData16;
        if (request.addr16) flags |= kFlagAddr16;
        return flags;
    }
    }
}

// Fills byte 0 and the address; returns the index of the first byte after it.
size_t PlaceAddress(XuCommandBlock &block, const XuRequest &request, uint16_t address) {
    block.fill(0);
    block[0] = FlagsByte(request);
    size_t next = 1;
    if (request.mode == kModeSensor) block[next++] = request.slaveId;
    // The firmware space has 8-bit addresses whatever addr16 says.
    if (request.mode != kModeFirmware && request.addr16) block[next++] = static_cast<uint8_t>(address >> 8);
    block[next++] = static_cast<uint8_t>(address & 0xFF);
    return next;
}

}  // namespace

bool IsKnownMode(int32_t mode) {
    return mode == kModeController || mode == kModeFirmware || mode == kModeSensor;
}

ULONG SelectorFor(const XuRequest &request) {
    return request.mode == kModeSensor ? kSelectorSensorRegisters : kSelectorControllerRegisters;
}

XuCommandBlock BuildWriteBlock(const XuRequest &request, uint16_t address, uint16_t value) {
    XuCommandBlock block;
    size_t next = PlaceAddress(block, request, address);
    // Only the sensor bus takes 16-bit data; the other spaces get the low byte.
    if (request.mode == kModeSensor && request.data16) block[next++] = static_cast<uint8_t>(value >> 8);
    block[next] = static_cast<uint8_t>(value & 0xFF);
    return block;
}

XuCommandBlock BuildReadBlock(const XuRequest &request, uint16_t address) {
    XuCommandBlock block;
    PlaceAddress(block, request, address);
    block[0] |= kFlagRead;
    return block;
}

uint16_t ReplyValue(const XuRequest &request, const XuReply &reply) {
    const bool wide = request.mode == kModeFirmware || request.data16;
    if (!wide) return reply[1];
    return static_cast<uint16_t>(reply[1] | (reply[2] << 8));
}

}  // namespace zmra::xu
