// Reading and writing one flash area in chunks, under the camera's flash
// mutex, with failures told to the debugger output. The contract is that
// of zMRAEAWB_ReadFlash and zMRAEAWB_WriteFlash in zMRAEAWBCtrl.h, with the
// area as an argument: only its low byte reaches the camera.
#pragma once

#include "flash/flash_request.h"
#include "platform/platform.h"

#include <cstdint>

namespace zmra::flash {

// The one request record every flash call works with. Each call that gets
// past its buffer check clears it first, so nothing of an earlier call
// (above all its mutex) is ever sent. The exports hold the module lock,
// so no two calls use it at once.
FlashRequest &SharedFlashRequest();

int32_t ReadFlashArea(IBaseFilter *device, uint8_t *buffer, int32_t area, int32_t size);
int32_t WriteFlashArea(IBaseFilter *device, const uint8_t *buffer, int32_t area, int32_t size);

}  // namespace zmra::flash
