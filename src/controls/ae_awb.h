// The firmware's automatic exposure and white-balance switches.
#pragma once

#include <cstdint>

namespace zmra::controls {

// One parameter write each; 0, or -22 when a write failed.
int32_t SwitchAutoExposure(bool on);
int32_t SwitchAutoWhiteBalance(bool on);

}  // namespace zmra::controls
