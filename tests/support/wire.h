// Reading the camera's traffic log in tests.
#pragma once

#include "sim_camera.h"

#include <gmock/gmock.h>

#include <cstdint>
#include <vector>

namespace zmra::test {

// The extension unit as the camera knows it, written out here so that the
// tests do not borrow the library's constants.
inline const GUID kExtensionUnitSet = {0xC2B1CCAD, 0xABF6, 0x48B8,
                                       {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};
constexpr ULONG kWireSetFlags = 0x10000002;
constexpr ULONG kWireGetFlags = 0x10000001;

// The first bytes of a payload, with the rest checked to be zero.
inline std::vector<uint8_t> Head(const std::vector<uint8_t> &payload, size_t n) {
    return std::vector<uint8_t>(payload.begin(), payload.begin() + std::min(n, payload.size()));
}

inline bool ZeroFrom(const std::vector<uint8_t> &payload, size_t from) {
    for (size_t i = from; i < payload.size(); ++i)
        if (payload[i] != 0) return false;
    return true;
}

// Checks the header of one request to the extension unit.
inline void ExpectXuHeader(const sim::TrafficEvent &e, ULONG selector, bool set, ULONG length) {
    EXPECT_TRUE(IsEqualGUID(e.set, kExtensionUnitSet));
    EXPECT_EQ(e.id, selector);
    EXPECT_EQ(e.flags, set ? kWireSetFlags : kWireGetFlags);
    EXPECT_EQ(e.nodeId, 3u);
    EXPECT_EQ(e.reserved, 0u);
    EXPECT_EQ(e.headerLength, 32u);
    EXPECT_EQ(e.payloadLength, length);
}

// Register writes as (space, address, value), for comparing sequences.
struct Write {
    sim::Space space;
    uint16_t address;
    uint16_t value;
    bool operator==(const Write &o) const {
        return space == o.space && address == o.address && value == o.value;
    }
};

inline std::ostream &operator<<(std::ostream &os, const Write &w) {
    return os << "{space " << static_cast<int>(w.space) << ", 0x" << std::hex << w.address
              << " <- 0x" << w.value << std::dec << "}";
}

inline std::vector<Write> Writes(const sim::SimCamera &camera) {
    std::vector<Write> out;
    for (const sim::RegisterOp &op : camera.RegisterOps())
        if (op.access == sim::Access::Write) out.push_back({op.space, op.address, op.value});
    return out;
}

inline Write Fw(uint16_t address, uint16_t value) { return {sim::Space::Firmware, address, value}; }
inline Write Asic(uint16_t address, uint16_t value) { return {sim::Space::Controller, address, value}; }
inline Write Sensor(uint16_t address, uint16_t value) { return {sim::Space::Sensor, address, value}; }

}  // namespace zmra::test
