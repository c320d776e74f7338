// Reading and writing one flash area in chunks, under the camera's flash
// mutex, with failures told to the debugger output.
#pragma once

#include "flash/flash_request.h"

#include <cstdint>

namespace zmra::flash {

// The one request record every flash call works with. Each call that gets
// past its buffer check clears it first, so nothing of an earlier call
// (above all its mutex) is ever sent. Unguarded: flash calls must not
// overlap.
FlashRequest &ProcessFlashRequest();

// Reads min(size, kFlashMaxLength) bytes from offset 0 of `area` (its low
// byte) into buffer. Returns the cut size when every chunk was read, the
// number of bytes read before a failed chunk otherwise, 0 for a null buffer
// or when the mutex was not obtained, and a size of 0 or below as given.
int32_t ReadFlashArea(uint8_t *buffer, int32_t area, int32_t size);

// Writes min(size, kFlashMaxLength) bytes from buffer to offset 0 of
// `area` and ends the write. Returns the cut size, or 0 for a null buffer,
// when the mutex was not obtained or when a chunk failed; a size of 0 or
// below as given.
int32_t WriteFlashArea(const uint8_t *buffer, int32_t area, int32_t size);

}  // namespace zmra::flash
