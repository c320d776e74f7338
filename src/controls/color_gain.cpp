/*
 * Converts colour gains between floats and one-byte codes, and moves the codes through controller
 * registers. A read takes three registers of one block and converts each code as it arrives. A
 * write encodes all three gains first, then fills the four registers of one or both blocks. Either
 * stops at the first failed transfer and returns its error, leaving what was already done in
 * place.
 */
#include "controls/color_gain.h"

#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

#include <cmath>

namespace zmra::controls {

namespace {

// Registers 0 to 3 of a block: first gain, second gain twice, third gain.
// Register 2 is written only; reading takes registers 0, 1 and 3.
struct ColorGainBlock {
    uint16_t first;
    uint16_t second;
    uint16_t secondCopy;
    uint16_t third;
};

// Indexed by sensor selection: block 0 for the first sensor, 1 for the second.
constexpr ColorGainBlock kColorGainBlocks[] = {
    {0xF1CC, 0xF1CD, 0xF1CE, 0xF1CF},
    {0xF28C, 0xF28D, 0xF28E, 0xF28F},
};
constexpr const ColorGainBlock &kFirstBlock = kColorGainBlocks[ZMRA_SENSOR_FIRST];
constexpr const ColorGainBlock &kSecondBlock = kColorGainBlocks[ZMRA_SENSOR_SECOND];

constexpr double kCodeUnit = 64.0;
constexpr uint8_t kMaxCode = 0xFF;

int32_t ReadGain(IBaseFilter *device, uint16_t address, float *gain) {
    uint16_t code = 0;
    if (FAILED(xu::ReadAsicReg(device, address, &code))) return ZMRA_ERR_READ;
    *gain = ColorGainFromCode(static_cast<uint8_t>(code & 0xFFu));
    return ZMRA_OK;
}

int32_t WriteBlock(IBaseFilter *device, const ColorGainBlock &block, const ColorGains &gains) {
    const uint8_t first = CodeFromColorGain(gains.first);
    const uint8_t second = CodeFromColorGain(gains.second);
    const uint8_t third = CodeFromColorGain(gains.third);
    if (FAILED(xu::WriteAsicReg(device, block.first, first))) return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteAsicReg(device, block.second, second))) return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteAsicReg(device, block.secondCopy, second))) return ZMRA_ERR_WRITE;
    if (FAILED(xu::WriteAsicReg(device, block.third, third))) return ZMRA_ERR_WRITE;
    return ZMRA_OK;
}

}  // namespace

float ColorGainFromCode(uint8_t code) { return static_cast<float>(code) / 64.0f; }

uint8_t CodeFromColorGain(float gain) {
    if (!(gain >= 0.0f)) return 0;  // negative, or not a number
    // The added half makes the truncation below round to nearest: a gain of 1.5 gives 96.5 and
    // code 96, while 1/128 gives exactly 1.0 and code 1.
    const double code = static_cast<double>(gain) * kCodeUnit + 0.5;
    // Compared before truncating, so large and infinite gains stay defined.
    if (code >= kMaxCode + 1.0) return kMaxCode;
    return static_cast<uint8_t>(code);
}

int32_t GetColorGain(IBaseFilter *device, int32_t sensorSelect, float *first, float *second,
                     float *third) {
    if (first == nullptr || second == nullptr || third == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    // A read needs a single block, so each selection other than the second sensor falls back to
    // the first block.
    const ColorGainBlock &block = sensorSelect == ZMRA_SENSOR_SECOND ? kSecondBlock : kFirstBlock;
    int32_t result = ReadGain(device, block.first, first);
    if (result != ZMRA_OK) return result;
    result = ReadGain(device, block.second, second);
    if (result != ZMRA_OK) return result;
    return ReadGain(device, block.third, third);
}

int32_t SetColorGain(IBaseFilter *device, int32_t sensorSelect, const ColorGains &gains) {
    // Refused before anything is written, as the conversion would turn such a gain into code 0.
    if (std::isnan(gains.first) || std::isnan(gains.second) || std::isnan(gains.third))
        return ZMRA_ERR_BAD_ARGUMENT;
    // The second sensor's selection skips this block and the first sensor's returns after it.
    // Other values go on to the second block, but only once the first has been written.
    if (sensorSelect != ZMRA_SENSOR_SECOND) {
        const int32_t result = WriteBlock(device, kFirstBlock, gains);
        if (result != ZMRA_OK || sensorSelect == ZMRA_SENSOR_FIRST) return result;
    }
    return WriteBlock(device, kSecondBlock, gains);
}

}  // namespace zmra::controls
