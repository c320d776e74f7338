// Byte 0 of a command block names the register space and the widths; the
// address follows high byte first, then (for a write) the value.
#include "xu/xu_request.h"

#include "zMRAEAWBCtrl.h"

namespace zmra::xu {

namespace {

// The flags of command-block byte 0.
constexpr uint8_t kBlockRead = 0x80;
constexpr uint8_t kBlockFirmware = 0x20;
constexpr uint8_t kBlockFirstBus = 0x10;
constexpr uint8_t kBlockSecondBus = 0x08;
constexpr uint8_t kBlockData16 = 0x04;
constexpr uint8_t kBlockAddr16 = 0x02;
constexpr uint8_t kBlockSensor = 0x01;

uint8_t BusBits(uint32_t busSelect) {
    switch (busSelect) {
    case ZMRA_SENSOR_FIRST: return kBlockFirstBus;
    case ZMRA_SENSOR_SECOND: return kBlockSecondBus;
    case ZMRA_SENSOR_BOTH: return kBlockFirstBus | kBlockSecondBus;
    default: return 0;  // sent with neither bus: the camera decides
    }
}

// Byte 0 of a sensor-bus block: the bus and the widths of address and data.
uint8_t SensorFlags(const XuRequest &request) {
    uint8_t flags = kBlockSensor | BusBits(request.busSelect);
    if (request.data16) flags |= kBlockData16;
    if (request.addr16) flags |= kBlockAddr16;
    return flags;
}

// Fills byte 0 and the address, one case per register space, and returns
// the index of the first byte after them. Each case writes its bytes
// straight away: this runs for every transfer, and the mode is looked at
// once.
size_t PlaceAddress(XuCommandBlock &block, const XuRequest &request, uint16_t address) {
    block.fill(0);
    const auto high = static_cast<uint8_t>(address >> 8);
    const auto low = static_cast<uint8_t>(address & 0xFF);
    switch (request.mode) {
    case kModeFirmware:  // 8-bit addresses whatever addr16 says
        block[0] = kBlockFirmware;
        block[1] = low;
        return 2;
    case kModeAsic:
        if (!request.addr16) {
            block[1] = low;  // byte 0 stays 0: an 8-bit controller address
            return 2;
        }
        block[0] = kBlockAddr16;
        block[1] = high;
        block[2] = low;
        return 3;
    default:  // kModeSensor, the only other mode a transfer lets through
        block[0] = SensorFlags(request);
        block[1] = request.slaveId;
        if (!request.addr16) {
            block[2] = low;
            return 3;
        }
        block[2] = high;
        block[3] = low;
        return 4;
    }
}

}  // namespace

bool IsKnownMode(int32_t mode) {
    return mode == kModeAsic || mode == kModeFirmware || mode == kModeSensor;
}

ULONG SelectorFor(const XuRequest &request) {
    return request.mode == kModeSensor ? kSelectorSensorRegisters : kSelectorAsicRegisters;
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
    block[0] |= kBlockRead;
    return block;
}

uint16_t ReplyValue(const XuRequest &request, const XuReply &reply) {
    const bool wide = request.mode == kModeFirmware || request.data16;
    if (!wide) return reply[1];
    return static_cast<uint16_t>(reply[1] | (reply[2] << 8));
}

}  // namespace zmra::xu
