#include "flash/flash_transfer.h"

#include "flash/flash_command_block.h"
#include "xu/extension_unit.h"

#include <array>
#include <cstring>

namespace zmra::flash {

namespace {

constexpr ULONG kMutexLength = 1;

// A data request's payload is built in a buffer of its own; only its first
// `length` bytes go out or come back, so only they need to be zero.
using Payload = std::array<uint8_t, kFlashChunkSize>;

bool MovesData(FlashOp op) { return op == FlashOp::WriteData || op == FlashOp::ReadData; }

// A data step must fit the payload buffer and the record's data field.
bool HasCarriableLength(const FlashRequest &request) {
    if (!MovesData(request.op)) return true;
    return request.length >= 1 && request.length <= kFlashChunkSize;
}

// The mutex control moves a single byte.
HRESULT GetMutex(IKsControl *control, FlashRequest &request) {
    uint8_t mutex = 0;
    const HRESULT hr = xu::GetControl(control, xu::kSelectorFlashMutex, &mutex, kMutexLength);
    if (SUCCEEDED(hr)) request.mutex = mutex;
    return hr;
}

HRESULT FreeMutex(IKsControl *control, FlashRequest &request) {
    uint8_t mutex = request.mutex;
    const HRESULT hr = xu::SetControl(control, xu::kSelectorFlashMutex, &mutex, kMutexLength);
    // The mutex counts as given back whatever the camera answered.
    request.mutex = 0;
    return hr;
}

HRESULT SendCommand(IKsControl *control, const FlashRequest &request) {
    FlashCommandBlock block = BuildFlashCommandBlock(request);
    return xu::SetControl(control, xu::kSelectorFlashCommand, block.data(),
                          static_cast<ULONG>(block.size()));
}

HRESULT WriteData(IKsControl *control, const FlashRequest &request) {
    HRESULT hr = SendCommand(control, request);
    if (FAILED(hr)) return hr;
    // A whole chunk is copied, a fixed size that the data field always
    // holds; only the first `length` bytes are sent.
    static_assert(kFlashChunkSize <= kFlashDataFieldLength, "a chunk fits the data field");
    Payload payload;
    std::memcpy(payload.data(), request.data, payload.size());
    return xu::SetControl(control, xu::kSelectorFlashData, payload.data(), request.length);
}

HRESULT ReadData(IKsControl *control, FlashRequest &request) {
    HRESULT hr = SendCommand(control, request);
    if (FAILED(hr)) return hr;
    Payload payload{};
    hr = xu::GetControl(control, xu::kSelectorFlashData, payload.data(), request.length);
    if (SUCCEEDED(hr)) std::memcpy(request.data, payload.data(), request.length);
    return hr;
}

}  // namespace

HRESULT FlashTransfer(IBaseFilter *device, FlashRequest *request) {
    if (request == nullptr) return E_FAIL;
    if (device == nullptr) return E_FAIL;
    if (!HasCarriableLength(*request)) return E_FAIL;

    ComRef<IKsControl> control;
    const HRESULT opened = xu::OpenKsControl(device, control);
    if (FAILED(opened)) return opened;

    switch (request->op) {
    case FlashOp::GetMutex: return GetMutex(control.Get(), *request);
    case FlashOp::FreeMutex: return FreeMutex(control.Get(), *request);
    case FlashOp::WriteData: return WriteData(control.Get(), *request);
    case FlashOp::ReadData: return ReadData(control.Get(), *request);
    case FlashOp::EndWrite: return SendCommand(control.Get(), *request);
    default: return opened;  // an op the protocol does not know sends nothing
    }
}

}  // namespace zmra::flash
