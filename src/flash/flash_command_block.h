// The 16-byte block set on the flash command control: it names the data
// transfer that follows on the data control, or ends a write.
#pragma once

#include "flash/flash_request.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace zmra::flash {

constexpr size_t kFlashCommandBlockLength = 16;
using FlashCommandBlock = std::array<uint8_t, kFlashCommandBlockLength>;

// The block for the request's WriteData, ReadData or EndWrite step. Byte 0
// is the mutex; EndWrite carries nothing else of the request. Any other op
// yields a block holding only the mutex.
FlashCommandBlock BuildFlashCommandBlock(const FlashRequest &request);

}  // namespace zmra::flash
