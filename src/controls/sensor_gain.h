// The image sensor's global gain: one GainCode byte in the sensor's gain
// register (xu/sensor_models.h), a 4-bit fraction (1 + f/16) and four
// doubling bits.
#pragma once

#include "xu/sensor_models.h"

#include <cstdint>

namespace zmra::controls {

// Every set doubling bit (0x10 to 0x80, wherever it sits) doubles
// 1 + (code & 0x0F) / 16; exact in float.
float GainFromCode(uint8_t code);

// Gains below 1 count as 1. Doubling bits are filled from 0x10 upward while
// the gain is above 2 (halving it each time, at most four times), then the
// rest is rounded to the nearest 1/16, halves up, with the fraction capped
// at 15: powers of two land one step below themselves, and everything above
// 31 (infinity included) gives 0xFF; not a number gives 0x00.
uint8_t CodeFromGain(float gain);

// The two global-gain controls. The contract is that of
// zMRAEAWB_GetGlobalGain and zMRAEAWB_SetGlobalGain in zMRAEAWBCtrl.h.
int32_t GetGlobalGain(const xu::SensorCamera &camera, int32_t sensorSelect, float *gain);
int32_t SetGlobalGain(const xu::SensorCamera &camera, int32_t sensorSelect, float gain);

}  // namespace zmra::controls
