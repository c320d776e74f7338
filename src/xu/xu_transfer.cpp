#include "xu/xu_transfer.h"

#include "xu/extension_unit.h"

namespace zmra::xu {

namespace {
constexpr uint16_t kFailedRead = 0xFFFF;

// One transfer on an IKsControl of its own: `block` set on `selector`, then
// the reply fetched from the same selector into a zeroed `reply`.
HRESULT Exchange(IBaseFilter *device, ULONG selector, XuCommandBlock &block, XuReply &reply) {
    ComRef<IKsControl> control;
    HRESULT hr = OpenKsControl(device, control);
    if (FAILED(hr)) return hr;
    hr = SetControl(control.Get(), selector, block.data(), kRegisterBlockLength);
    if (FAILED(hr)) return hr;
    reply.fill(0);
    return GetControl(control.Get(), selector, reply.data(), kRegisterBlockLength);
}
}  // namespace

HRESULT XuGetRegister(IBaseFilter *device, const XuRequest *request, uint16_t address,
                      uint16_t *value) {
    if (request == nullptr || !IsKnownMode(request->mode)) return E_FAIL;
    if (device == nullptr) {
        *value = kFailedRead;
        return E_FAIL;
    }
    XuCommandBlock block = BuildReadBlock(*request, address);
    XuReply reply;
    const HRESULT hr = Exchange(device, SelectorFor(*request), block, reply);
    *value = SUCCEEDED(hr) ? ReplyValue(*request, reply) : kFailedRead;
    return hr;
}

HRESULT XuSetRegister(IBaseFilter *device, const XuRequest *request, uint16_t address,
                      uint16_t value) {
    if (request == nullptr || !IsKnownMode(request->mode)) return E_FAIL;
    if (device == nullptr) return E_FAIL;
    XuCommandBlock block = BuildWriteBlock(*request, address, value);
    XuReply reply;  // a write's reply carries no result
    return Exchange(device, SelectorFor(*request), block, reply);
}

}  // namespace zmra::xu
