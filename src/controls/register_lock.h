// The controller's lock bit, changed only for a caller that presents the
// guard code.
#pragma once

#include "zMRAEAWBCtrl.h"

#include <cstdint>

namespace zmra::controls {

// The configured code (zMRAEAWBCtrl_config.h), compared with the low 16
// bits of the caller's argument.
constexpr uint16_t kSwGuardCode = ZMRA_SW_GUARD_CODE;
static_assert(ZMRA_SW_GUARD_CODE >= 0 && ZMRA_SW_GUARD_CODE <= 0xFFFF,
              "the guard code has 16 bits");

// Read-modify-write of the lock register, made on every call. 0; -25 for
// a wrong guard code, before any traffic; -21 when the read failed
// (nothing is written); -22 when the write failed.
int32_t Unlock(int32_t guardCode);  // sets the lock bit
int32_t Lock(int32_t guardCode);    // clears it

}  // namespace zmra::controls
