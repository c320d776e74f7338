// Carries one flash protocol step to the selected camera.
#pragma once

#include "flash/flash_request.h"
#include "platform/platform.h"

namespace zmra::flash {

// Sends the step named by request->op on the flash controls of the camera
// selected at the moment of the call and returns the HRESULT of the last
// request sent (the QueryInterface result when the op sends nothing).
// Writes back `mutex` (GetMutex on success; FreeMutex always clears it) and
// `data` (ReadData on success), nothing else.
//
// E_FAIL without any traffic: a null request, no camera selected, or a
// WriteData/ReadData whose length is 0 or above kFlashChunkSize.
HRESULT FlashTransfer(FlashRequest *request);

}  // namespace zmra::flash
