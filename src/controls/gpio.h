// The controller's two general-purpose I/O pins.
#pragma once

#include <cstdint>

namespace zmra::controls {

// Pin 1 or 2. Result codes: -11 for a null value or another pin, before
// any traffic; -21 after a failed read, which still stores 0xFF.
int32_t ReadGpioPin(int32_t pin, uint8_t *value);
// Only the low 8 bits of `value` reach the pin register. -11 for another
// pin, before any traffic; -22 after a failed write.
int32_t WriteGpioPin(int32_t pin, int32_t value);

}  // namespace zmra::controls
