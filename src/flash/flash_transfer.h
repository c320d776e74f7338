// Carries one flash protocol step to a camera.
#pragma once

#include "flash/flash_request.h"
#include "platform/platform.h"

namespace zmra::flash {

// Sends the step named by request->op on the flash controls of `device`
// and returns the HRESULT of the last request sent (the QueryInterface
// result when the op sends nothing). Writes back `mutex` (GetMutex on
// success; FreeMutex always clears it) and `data` (ReadData on success),
// nothing else.
//
// E_FAIL without any traffic: a null request, a null device (no camera
// selected), or a WriteData/ReadData whose length is 0 or above
// kFlashChunkSize.
HRESULT FlashTransfer(IBaseFilter *device, FlashRequest *request);

}  // namespace zmra::flash
