// The controller's two general-purpose I/O pins, 1 and 2, each one
// controller register. The contract is that of zMRAEAWB_GetGPIOValue and
// zMRAEAWB_SetGPIOValue in zMRAEAWBCtrl.h.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::controls {

int32_t ReadGpioPin(IBaseFilter *device, int32_t pin, uint8_t *value);
int32_t WriteGpioPin(IBaseFilter *device, int32_t pin, int32_t value);

}  // namespace zmra::controls
