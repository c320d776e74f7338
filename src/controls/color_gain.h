// The controller's three colour gains, in units of 1/64, kept in two blocks
// of four registers (the second gain twice).
#pragma once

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

// Get: sensorSelect 1 reads block 1, every other value block 0; each output
// is stored as soon as its register has been read.
// Set: 0 writes block 0, 1 block 1, every other value block 0 then block 1.
int32_t GetColorGain(int32_t sensorSelect, float *first, float *second, float *third);
int32_t SetColorGain(int32_t sensorSelect, const ColorGains &gains);

}  // namespace zmra::controls
