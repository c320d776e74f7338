// The firmware's parameter windows: select a parameter number in the
// window, then move its bytes through the window's data registers.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::controls {

// Register window+0 takes 0 and window+1 the parameter number at every
// selection; data starts at window+2, most significant byte first.
constexpr uint8_t kAeParamWindow = 0xA0;
constexpr uint8_t kAwbParamWindow = 0xA8;

// The parameters the library uses.
constexpr uint8_t kParamAeSwitch = 0x23;       // AE window, 1 byte: 1 on, 0 off
constexpr uint8_t kParamAwbSwitch = 0x0C;      // AWB window, 1 byte: 1 on, 0 off
constexpr uint8_t kParamClockRate = 0x3B;      // AE window, 4 bytes: clock counts per second
constexpr uint8_t kParamLineLength = 0xE0;     // AE window, 2 bytes: clock counts per line
constexpr uint8_t kParamBaseLines = 0x33;      // AE window, 2 bytes
constexpr uint8_t kParamLineMargins = 0x37;    // AE window, 4 bytes: two 16-bit line counts

// Each returns a result code: 0, -22 for a failed write (selection
// included), -21 for a failed data read.
int32_t SelectFwParam(IBaseFilter *device, uint8_t window, uint8_t param);
int32_t WriteFwParam(IBaseFilter *device, uint8_t window, uint8_t param, uint8_t value);
// Reads `count` (2 or 4) data bytes; `value` is written only on success.
int32_t ReadFwParam(IBaseFilter *device, uint8_t window, uint8_t param, int count, uint32_t *value);

}  // namespace zmra::controls
