// Reading the camera's traffic log in tests.
#pragma once

#include "sim_camera.h"
#include "support/register_trace.h"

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

// Only the register writes, in order, for comparing write sequences.
inline std::vector<Op> Writes(const sim::SimCamera &camera) {
    std::vector<Op> out;
    for (const Op &op : Ops(camera))
        if (op.access == sim::Access::Write) out.push_back(op);
    return out;
}

inline Op Fw(uint16_t address, uint16_t value) { return FwW(address, value); }
inline Op Asic(uint16_t address, uint16_t value) { return AsicW(address, value); }

}  // namespace zmra::test
