#include "flash/flash_area.h"

#include "flash/flash_transfer.h"
#include "platform/platform.h"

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

void Send(FlashRequest &request, FlashOp op) {
    request.op = op;
    FlashTransfer(&request);  // the outcome shows in the record, not the result
}

// Starts a call afresh and takes the camera's mutex; false when the camera
// handed none out (no camera, a failed request, or a 0 from the camera).
bool TakeMutex(FlashRequest &request) {
    request = FlashRequest{};
    Send(request, FlashOp::GetMutex);
    if (request.mutex != 0) return true;
    TellDebugger(kMutexFailure);
    return false;
}

void PrepareDataStep(FlashRequest &request, FlashOp op, int32_t area, int32_t position,
                     int32_t chunk) {
    request.op = op;
    request.area = static_cast<uint8_t>(area & 0xFF);
    request.offset = position;
    request.length = static_cast<uint8_t>(chunk);
}

}  // namespace

FlashRequest &ProcessFlashRequest() {
    static FlashRequest request;
    return request;
}

int32_t ReadFlashArea(uint8_t *buffer, int32_t area, int32_t size) {
    if (buffer == nullptr) return 0;
    size = CutToMaxLength(size);
    FlashRequest &request = ProcessFlashRequest();
    if (!TakeMutex(request)) return 0;

    int32_t position = 0;
    bool failed = false;
    while (position < size) {
        const int32_t chunk = NextChunk(size, position);
        PrepareDataStep(request, FlashOp::ReadData, area, position, chunk);
        if (FAILED(FlashTransfer(&request))) {
            TellChunkFailure(kReadChunkFailure, position, chunk);
            failed = true;
            break;
        }
        std::memcpy(buffer + position, request.data, static_cast<size_t>(chunk));
        position += chunk;
    }
    Send(request, FlashOp::FreeMutex);
    // A short count tells the caller that the read stopped early.
    return failed ? position : size;
}

int32_t WriteFlashArea(const uint8_t *buffer, int32_t area, int32_t size) {
    if (buffer == nullptr) return 0;
    size = CutToMaxLength(size);
    FlashRequest &request = ProcessFlashRequest();
    if (!TakeMutex(request)) return 0;

    int32_t position = 0;
    bool failed = false;
    while (position < size) {
        const int32_t chunk = NextChunk(size, position);
        PrepareDataStep(request, FlashOp::WriteData, area, position, chunk);
        std::memcpy(request.data, buffer + position, static_cast<size_t>(chunk));
        if (FAILED(FlashTransfer(&request))) {
            TellChunkFailure(kWriteChunkFailure, position, chunk);
            failed = true;
            break;
        }
        position += chunk;
    }
    // The write is closed and the mutex handed back even after a failure.
    Send(request, FlashOp::EndWrite);
    Send(request, FlashOp::FreeMutex);
    return failed ? 0 : size;
}

}  // namespace zmra::flash
