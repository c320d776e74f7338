#include "flash/flash_area.h"

#include "flash/flash_transfer.h"

#include <cstdio>
#include <cstring>

namespace zmra::flash {

namespace {

// What the debugger output is told, as printf formats: the offset and the
// length of the chunk that failed.
constexpr char kMutexFailure[] = "Get Mutex Error!";
constexpr char kReadChunkFailure[] = "Read Data Offset(0x%04x) Length(0x%02x) Error!";
constexpr char kWriteChunkFailure[] = "Write Data Offset(0x%04x) Length(0x%02x) Error!";

constexpr size_t kMessageCapacity = 96;

// Zero when the library is loaded and trivially destructible, so it needs
// neither a guarded first use nor an exit handler.
FlashRequest sharedRequest;

// The messages are ASCII, so each character widens to one code unit.
void TellDebugger(const char *text) {
    WCHAR wide[kMessageCapacity] = {};
    for (size_t i = 0; i + 1 < kMessageCapacity && text[i] != '\0'; ++i) {
        wide[i] = static_cast<WCHAR>(static_cast<unsigned char>(text[i]));
    }
    OutputDebugStringW(wide);
}

void TellChunkFailure(const char *format, int32_t offset, int32_t length) {
    char text[kMessageCapacity] = {};
    std::snprintf(text, sizeof text, format, static_cast<unsigned>(offset),
                  static_cast<unsigned>(length));
    TellDebugger(text);
}

int32_t CutToMaxLength(int32_t size) { return size > kFlashMaxLength ? kFlashMaxLength : size; }

int32_t NextChunk(int32_t size, int32_t position) {
    const int32_t rest = size - position;
    return rest > kFlashChunkSize ? kFlashChunkSize : rest;
}

HRESULT Send(IBaseFilter *device, FlashRequest &request, FlashOp op) {
    request.op = op;
    return FlashTransfer(device, &request);
}

// Starts a call afresh and takes the camera's mutex; false when the camera
// handed none out (no camera, a failed request, or a 0 from the camera).
// The outcome shows in the record, not in the result.
bool TakeMutex(IBaseFilter *device, FlashRequest &request) {
    request = FlashRequest{};
    Send(device, request, FlashOp::GetMutex);
    if (request.mutex != 0) return true;
    TellDebugger(kMutexFailure);
    return false;
}

// One direction of a call: the data step it sends, what a failed chunk
// tells the debugger, and where the bytes come from or go to.
struct Direction {
    FlashOp op;
    const char *failure;
    const uint8_t *from;  // a write's bytes, copied into each step
    uint8_t *to;          // a read's bytes, copied out of each step
};

struct ChunksMoved {
    bool mutexTaken;
    int32_t size;   // the size as cut
    int32_t bytes;  // moved before the first failed chunk, or all of them
    bool complete;
};

// The chunks of one call, from offset 0 on, up to the first that fails.
ChunksMoved MoveChunks(IBaseFilter *device, FlashRequest &request, const Direction &direction,
                       int32_t area, int32_t size) {
    int32_t position = 0;
    while (position < size) {
        const int32_t chunk = NextChunk(size, position);
        request.op = direction.op;
        request.area = static_cast<uint8_t>(area & 0xFF);
        request.offset = position;
        request.length = static_cast<uint8_t>(chunk);
        if (direction.from != nullptr)
            std::memcpy(request.data, direction.from + position, static_cast<size_t>(chunk));
        if (FAILED(FlashTransfer(device, &request))) {
            TellChunkFailure(direction.failure, position, chunk);
            return {true, size, position, false};
        }
        if (direction.to != nullptr)
            std::memcpy(direction.to + position, request.data, static_cast<size_t>(chunk));
        position += chunk;
    }
    return {true, size, position, true};
}

// What both calls do before their closing steps: cut the size, take the
// mutex and move the chunks. Nothing is moved when the mutex is not taken.
ChunksMoved TakeMutexAndMove(IBaseFilter *device, FlashRequest &request, const Direction &direction,
                             int32_t area, int32_t size) {
    size = CutToMaxLength(size);
    if (!TakeMutex(device, request)) return {false, size, 0, false};
    return MoveChunks(device, request, direction, area, size);
}

}  // namespace

FlashRequest &SharedFlashRequest() { return sharedRequest; }

int32_t ReadFlashArea(IBaseFilter *device, uint8_t *buffer, int32_t area, int32_t size) {
    if (buffer == nullptr) return 0;
    FlashRequest &request = SharedFlashRequest();
    const Direction read{FlashOp::ReadData, kReadChunkFailure, nullptr, buffer};
    const ChunksMoved moved = TakeMutexAndMove(device, request, read, area, size);
    if (!moved.mutexTaken) return 0;
    // The data moved whatever the camera answers to FreeMutex.
    Send(device, request, FlashOp::FreeMutex);
    // A short count tells the caller that the read stopped early.
    return moved.complete ? moved.size : moved.bytes;
}

int32_t WriteFlashArea(IBaseFilter *device, const uint8_t *buffer, int32_t area, int32_t size) {
    if (buffer == nullptr) return 0;
    FlashRequest &request = SharedFlashRequest();
    const Direction write{FlashOp::WriteData, kWriteChunkFailure, buffer, nullptr};
    const ChunksMoved moved = TakeMutexAndMove(device, request, write, area, size);
    if (!moved.mutexTaken) return 0;
    // The write is closed and the mutex handed back even after a failure.
    // Without a successful EndWrite the data may not be committed, so the
    // call fails; a refused FreeMutex changes nothing, as the data moved.
    const HRESULT ended = Send(device, request, FlashOp::EndWrite);
    Send(device, request, FlashOp::FreeMutex);
    return moved.complete && SUCCEEDED(ended) ? moved.size : 0;
}

}  // namespace zmra::flash
