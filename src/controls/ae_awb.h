// The firmware's automatic exposure and white-balance switches: one
// parameter write each. The contract is that of zMRAEAWB_EnableAE and its
// siblings in zMRAEAWBCtrl.h.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::controls {

int32_t SwitchAutoExposure(IBaseFilter *device, bool on);
int32_t SwitchAutoWhiteBalance(IBaseFilter *device, bool on);

}  // namespace zmra::controls
