// How the fuzzer reads its input: bytes taken from the front, one at a
// time, with zeros once the input is used up, so that a seed can be written
// by hand (tests/fuzz/make_corpus.py does) and a short input is still a
// whole sequence.
//
// Layout:
//   byte 0              bits 0-3: number of listed devices, modulo 13;
//                       bit 4: enumerate and select entry 0 before the
//                       operations
//   one byte per device DeviceFlags bits
//   then operations     an Op byte (modulo kOpCount) and its arguments
// Arguments:
//   Int()    one byte: below kSpecialIntCount a value of kSpecialInts,
//            0xFF four raw bytes (little-endian), otherwise the byte itself
//   Float()  one byte: below kSpecialFloatCount a value of kSpecialFloats,
//            0xFF four raw bytes (an IEEE single, little-endian), otherwise
//            the byte divided by 8
//   Byte()   one byte
#pragma once

#include "zMRAEAWBCtrl.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace zmra::fuzz {

// What each listed device does when it is enumerated and opened.
enum DeviceFlags : uint8_t {
    kOpenFails = 0x01,         // binding to the filter fails
    kNoFactory = 0x02,         // the device cannot be opened at all
    kBagFails = 0x04,          // the property bag cannot be had
    kNoFriendlyName = 0x08,    // "FriendlyName" is missing
    kNoDevicePath = 0x10,      // "DevicePath" is missing
    kRefusesMutex = 0x20,      // the camera hands out mutex value 0
    kNoKsControl = 0x40,       // QueryInterface refuses IKsControl
    kNoPropertySet = 0x80,     // QueryInterface refuses IKsPropertySet
};

constexpr uint8_t kDeviceCountBits = 0x0F;
constexpr uint8_t kStartSelected = 0x10;

enum class Op : uint8_t {
    EnumDevice,         // Byte: odd = null count pointer
    GetDevicename,      // Int index, Byte: odd = null buffer, Int length
    SelectDevice,       // Int index
    SetSensorType,      // Int type
    EnableAE,
    DisableAE,
    EnableAWB,
    DisableAWB,
    GetExposureTime,    // Int select, Byte: odd = null
    SetExposureTime,    // Int select, Float ms
    GetGlobalGain,      // Int select, Byte: odd = null
    SetGlobalGain,      // Int select, Float gain
    GetColorGain,       // Int select, Byte: bits 0-2 null pointers
    SetColorGain,       // Int select, Float, Float, Float
    GetGPIOValue,       // Int pin, Byte: odd = null
    SetGPIOValue,       // Int pin, Int value
    GetAccMeterValue,   // Byte: bits 0-2 null pointers
    SWUnlock,           // Int code
    SWLock,             // Int code
    GetPUPropVal,       // Int id, Byte: odd = null
    SetPUPropVal,       // Int id, Int value
    GetCTPropVal,       // Int id, Byte: odd = null
    SetCTPropVal,       // Int id, Int value
    ReadFlash,          // Byte: odd = null, Int size
    WriteFlash,         // Byte: odd = null, Int size
    FailRequest,        // Byte device, Byte k, Byte kind, Byte times, Byte result
    FailRegister,       // Byte device, Byte space, Byte address pick, Byte access, Byte result
    RefuseInterface,    // Byte device, Byte which (bit 0 IKsControl/IKsPropertySet, bit 1 restore)
    FailEnumeration,    // Byte: 0 none, 1 system enumerator, 2 class enumerator
    ClearFaults,        // Byte device
    SetMutexValue,      // Byte device, Byte value
    SetFirmwareParam,   // Byte device, Byte param pick, four Bytes
    SetSensorRegister,  // Byte device, Byte register pick, Byte value
    PlugDevice,         // Byte DeviceFlags
    UnplugDevice,       // Byte device
    Count
};
constexpr uint8_t kOpCount = static_cast<uint8_t>(Op::Count);

constexpr int32_t kGuard = ZMRA_SW_GUARD_CODE;

inline constexpr int32_t kSpecialInts[] = {
    0, 1, 2, 3, -1, -2, INT_MIN, INT_MAX, 0x102, 0x7FFFFF01, 9, 10, 11, 12, 13,
    kGuard, kGuard | 0x10000, kGuard ^ 1, 64, 65, 100, 255, 256, 300, -300, 0x10000,
};
constexpr uint8_t kSpecialIntCount = sizeof kSpecialInts / sizeof kSpecialInts[0];

inline const float kSpecialFloats[] = {
    std::numeric_limits<float>::quiet_NaN(),
    -std::numeric_limits<float>::quiet_NaN(),
    std::numeric_limits<float>::infinity(),
    -std::numeric_limits<float>::infinity(),
    0.0f, -0.0f, 1.0f, 2.0f, 4.0f, 20.0f, 29.17f, 0.5f, 1.0f / 128, 3.984375f, 255.5f / 64,
    31.0f, 32.0f, 2.01f, FLT_MAX, -FLT_MAX, std::numeric_limits<float>::denorm_min(),
    1e9f, -1e9f, 2730.625f, 2730.7f, 1e-30f,
};
constexpr uint8_t kSpecialFloatCount = sizeof kSpecialFloats / sizeof kSpecialFloats[0];

class InputReader {
public:
    InputReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

    bool Exhausted() const { return position_ >= size_; }

    uint8_t Byte() { return position_ < size_ ? data_[position_++] : 0; }

    bool Odd() { return (Byte() & 1) != 0; }

    uint32_t Raw32() {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) value |= static_cast<uint32_t>(Byte()) << (8 * i);
        return value;
    }

    int32_t Int() {
        const uint8_t pick = Byte();
        if (pick < kSpecialIntCount) return kSpecialInts[pick];
        if (pick == 0xFF) return static_cast<int32_t>(Raw32());
        return pick;
    }

    float Float() {
        const uint8_t pick = Byte();
        if (pick < kSpecialFloatCount) return kSpecialFloats[pick];
        if (pick == 0xFF) {
            const uint32_t bits = Raw32();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        return static_cast<float>(pick) / 8.0f;
    }

private:
    const uint8_t *data_;
    size_t size_;
    size_t position_ = 0;
};

}  // namespace zmra::fuzz
