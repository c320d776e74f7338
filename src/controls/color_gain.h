// The controller's three colour gains, in units of 1/64, kept in two blocks
// of four registers (the second gain twice).
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::controls {

struct ColorGains {
    float first;
    float second;
    float third;
};

// v / 64: 64 is unity, 255 is 3.984375.
float ColorGainFromCode(uint8_t code);

// The gain rounded to the nearest 1/64, halves up; below 0 gives 0 and from
// 255.5/64 on (infinity included) 255; not a number gives 0.
uint8_t CodeFromColorGain(float gain);

// The two colour-gain controls on `device`. The contract, with the block
// each sensor selection chooses, is that of zMRAEAWB_GetColorGain and
// zMRAEAWB_SetColorGain in zMRAEAWBCtrl.h.
int32_t GetColorGain(IBaseFilter *device, int32_t sensorSelect, float *first, float *second,
                     float *third);
int32_t SetColorGain(IBaseFilter *device, int32_t sensorSelect, const ColorGains &gains);

}  // namespace zmra::controls
