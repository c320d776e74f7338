// The accelerometer readings that the camera firmware keeps in its
// register space. The contract is that of zMRAEAWB_GetAccMeterValue in
// zMRAEAWBCtrl.h.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::controls {

int32_t ReadAccelerometer(IBaseFilter *device, int32_t *first, int32_t *second, int32_t *third);

}  // namespace zmra::controls
