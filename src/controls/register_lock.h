// The controller's lock bit, changed only for a caller that presents the
// guard code. The contract is that of zMRAEAWB_SWUnlock and zMRAEAWB_SWLock
// in zMRAEAWBCtrl.h.
#pragma once

#include "platform/platform.h"
#include "zMRAEAWBCtrl.h"

#include <cstdint>

namespace zmra::controls {

// The configured code (zMRAEAWBCtrl_config.h), compared with the low 16
// bits of the caller's argument.
constexpr uint16_t kSwGuardCode = ZMRA_SW_GUARD_CODE;
static_assert(ZMRA_SW_GUARD_CODE >= 0 && ZMRA_SW_GUARD_CODE <= 0xFFFF,
              "the guard code has 16 bits");

// Read-modify-write of the lock register, made on every call.
int32_t Unlock(IBaseFilter *device, int32_t guardCode);  // sets the lock bit
int32_t Lock(IBaseFilter *device, int32_t guardCode);    // clears it

}  // namespace zmra::controls
