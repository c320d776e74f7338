// The sensor selections that the exposure and gain tests drive, with where
// the camera must see each transfer go.
#pragma once

#include <cstdint>
#include <ostream>

namespace zmra::test {

struct RouteCase {
    const char *name;
    int32_t sensorType;
    int32_t select;
    uint8_t slaveId;  // 0x60 for type 0, 0x42 for type 1
    uint8_t busBits;  // 0x10 first sensor, 0x08 second, both, or neither
    bool firstBus;    // the first sensor is addressed
    bool secondBus;   // the second sensor is addressed
};

inline void PrintTo(const RouteCase &c, std::ostream *os) { *os << c.name; }

inline const RouteCase kRoutes[] = {
    {"Type0First", 0, 0, 0x60, 0x10, true, false},
    {"Type0Second", 0, 1, 0x60, 0x08, false, true},
    {"Type0Both", 0, 2, 0x60, 0x18, true, true},
    {"Type0Neither", 0, 3, 0x60, 0x00, false, false},
    {"Type1First", 1, 0, 0x42, 0x10, true, false},
    {"Type1Second", 1, 1, 0x42, 0x08, false, true},
    {"Type1Both", 1, 2, 0x42, 0x18, true, true},
    {"Type1Neither", 1, 3, 0x42, 0x00, false, false},
    // Only the low 8 bits of the selection reach the sensor bus.
    {"Type0LowByteBoth", 0, 0x102, 0x60, 0x18, true, true},
    {"Type1LowByteSecond", 1, 0x7FFFFF01, 0x42, 0x08, false, true},
};

}  // namespace zmra::test
