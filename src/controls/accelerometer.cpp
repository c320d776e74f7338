#include "controls/accelerometer.h"

#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

namespace zmra::controls {

namespace {

// Each reading is a pair of firmware registers, the high one first.
constexpr uint16_t kFirstReadingRegister = 0x80;
constexpr uint16_t kSecondReadingRegister = 0x82;
constexpr uint16_t kThirdReadingRegister = 0x84;

// A reading is 10-bit two's complement: bits 9..2 are the high register,
// bits 1..0 are bits 7..6 of the low register, whose other bits carry
// nothing.
int32_t DecodeReading(uint16_t high, uint16_t low) {
    int32_t reading = static_cast<int32_t>(high & 0xFFu) << 2;
    reading |= static_cast<int32_t>((low & 0xC0u) >> 6);
    if ((reading & 0x200) != 0) reading -= 0x400;
    return reading;
}

int32_t ReadReading(IBaseFilter *device, uint16_t highRegister, int32_t *reading) {
    if (reading == nullptr) return ZMRA_OK;
    uint16_t high = 0;
    uint16_t low = 0;
    if (FAILED(xu::ReadFwReg(device, highRegister, &high))) return ZMRA_ERR_READ;
    if (FAILED(xu::ReadFwReg(device, static_cast<uint16_t>(highRegister + 1), &low))) return ZMRA_ERR_READ;
    *reading = DecodeReading(high, low);
    return ZMRA_OK;
}

}  // namespace

int32_t ReadAccelerometer(IBaseFilter *device, int32_t *first, int32_t *second, int32_t *third) {
    int32_t result = ReadReading(device, kFirstReadingRegister, first);
    if (result == ZMRA_OK) result = ReadReading(device, kSecondReadingRegister, second);
    if (result == ZMRA_OK) result = ReadReading(device, kThirdReadingRegister, third);
    return result;
}

}  // namespace zmra::controls
