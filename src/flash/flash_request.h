// One step of the flash protocol on the extension unit's flash controls,
// and the limits of the flash area the library reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zmra::flash {

// The step kinds, by the value of FlashRequest::op. Any other value is a
// step that sends nothing.
enum class FlashOp : uint8_t {
    GetMutex = 1,   // take the camera's flash mutex
    FreeMutex = 2,  // hand it back
    WriteData = 3,  // command block, then `length` bytes of `data`
    ReadData = 4,   // command block, then `length` bytes into `data`
    EndWrite = 5,   // command block only: the writes are complete
};

// The area both flash exports work on.
constexpr int32_t kFlashArea = 200;
// A read or write moves at most this many bytes; larger sizes are cut.
constexpr int32_t kFlashMaxLength = 256;
// The most bytes one WriteData or ReadData step moves.
constexpr int32_t kFlashChunkSize = 64;

// Room for the data of one step; only the first `length` bytes take part.
constexpr size_t kFlashDataFieldLength = 68;

struct FlashRequest {
    // The value the camera handed out with GetMutex; every later step sends
    // it back in its first byte. 0: no mutex held.
    uint8_t mutex = 0;
    FlashOp op = FlashOp{};
    uint8_t area = 0;
    // Bytes of one WriteData or ReadData step, 1 to kFlashChunkSize.
    uint8_t length = 0;
    // Byte offset within the area; only the low 16 bits reach the camera.
    int32_t offset = 0;
    uint8_t data[kFlashDataFieldLength] = {};
};

}  // namespace zmra::flash
