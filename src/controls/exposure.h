// Exposure time: the sensor's exposure in lines, converted to and from
// milliseconds with the timing values the firmware publishes in the AE
// parameter window, and the second register pair that follows the line
// count when the exposure is set.
#pragma once

#include "xu/sensor_models.h"

#include <cstdint>

namespace zmra::controls {

// The firmware's timing values, as read from the AE window.
struct LineTiming {
    uint32_t clockRate;   // clock counts per second (never 0 once checked)
    uint32_t lineLength;  // clock counts per line
};

// The values behind the second pair.
struct ThresholdLines {
    uint16_t base;    // S
    uint16_t margin;  // M: lines by which the frame value exceeds the exposure
    uint16_t extra;   // D: with S it forms the threshold
};

struct SecondPairValues {
    uint16_t frame;   // F, written by sensor type 0
    uint16_t excess;  // E, written by sensor type 1
};

// N lines as milliseconds: N * 1000 * L formed exactly, divided by K in
// double precision, rounded to float. Needs K != 0.
float LinesToMilliseconds(uint16_t lines, const LineTiming &timing);

// Milliseconds as lines: ((ms / 1000) * K) / L + 0.5, each step in double
// precision in that order, truncated toward zero; below 0 gives 0 and
// above 65535 gives 65535, and so does infinity; a time that is not a
// number gives 0. Needs K and L not 0.
uint16_t MillisecondsToLines(float milliseconds, const LineTiming &timing);

// The second pair for N lines, in 16-bit arithmetic: below the threshold
// S + D, F = S + D and E = 0; from it on F = N + M and E = F - S - D.
SecondPairValues SecondPairFor(uint16_t lines, const ThresholdLines &threshold);

// The two exposure controls. The contract is that of
// zMRAEAWB_GetExposureTime and zMRAEAWB_SetExposureTime in zMRAEAWBCtrl.h.
int32_t GetExposureTime(const xu::SensorCamera &camera, int32_t sensorSelect, float *milliseconds);
int32_t SetExposureTime(const xu::SensorCamera &camera, int32_t sensorSelect, float milliseconds);

}  // namespace zmra::controls
