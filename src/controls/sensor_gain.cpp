#include "controls/sensor_gain.h"

#include "xu/register_channels.h"
#include "zMRAEAWBCtrl.h"

#include <cmath>

namespace zmra::controls {

namespace {

constexpr uint8_t kFractionMask = 0x0F;
constexpr uint8_t kFirstDoublingBit = 0x10;
constexpr int kDoublingBits = 4;
constexpr int kMaxFraction = 15;

}  // namespace

float GainFromCode(uint8_t code) {
    float gain = 1.0f + static_cast<float>(code & kFractionMask) / 16.0f;
    for (int bit = 0; bit < kDoublingBits; ++bit)
        if (code & (kFirstDoublingBit << bit)) gain = gain + gain;
    return gain;
}

uint8_t CodeFromGain(float gain) {
    // Written so that a gain that is not a number also counts as 1.
    float x = gain >= 1.0f ? gain : 1.0f;
    uint8_t code = 0;
    // Past four doublings the code has no room; the capped fraction below
    // then makes such gains the largest code.
    for (int doublings = 0; x > 2.0f && doublings < kDoublingBits; ++doublings) {
        code = static_cast<uint8_t>((code << 1) | kFirstDoublingBit);
        x = x / 2.0f;
    }
    const double fraction = (static_cast<double>(x) - 1.0) * 16.0 + 0.5;
    // Compared before truncating: an infinite gain stays infinite here.
    const int rounded = fraction >= kMaxFraction + 1.0 ? kMaxFraction : static_cast<int>(fraction);
    return static_cast<uint8_t>(code | rounded);
}

int32_t GetGlobalGain(const xu::SensorCamera &camera, int32_t sensorSelect, float *gain) {
    if (gain == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    if (camera.sensor == nullptr) return ZMRA_ERR_SENSOR_TYPE;
    uint16_t code = 0;
    if (FAILED(xu::ReadSensorReg(camera.device, camera.sensor, camera.sensor->gainRegister, &code,
                                 xu::SensorBus(sensorSelect))))
        return ZMRA_ERR_READ;
    *gain = GainFromCode(static_cast<uint8_t>(code & 0xFFu));
    return ZMRA_OK;
}

int32_t SetGlobalGain(const xu::SensorCamera &camera, int32_t sensorSelect, float gain) {
    if (std::isnan(gain)) return ZMRA_ERR_BAD_ARGUMENT;
    if (camera.sensor == nullptr) return ZMRA_ERR_SENSOR_TYPE;
    if (FAILED(xu::WriteSensorReg(camera.device, camera.sensor, camera.sensor->gainRegister,
                                  CodeFromGain(gain), xu::SensorBus(sensorSelect))))
        return ZMRA_ERR_WRITE;
    return ZMRA_OK;
}

}  // namespace zmra::controls
