#include "xu/xu_transfer.h"

#include "xu/extension_unit.h"

namespace zmra::xu {

namespace {
constexpr uint16_t kFailedRead = 0xFFFF;

HRESULT FetchReply(IKsControl *control, ULONG selector, XuReply &reply) {
    reply.fill(0);
    return GetControl(control, selector, reply.data(), kRegisterBlockLength);
}
}  // namespace

HRESULT XuGetRegister(IBaseFilter *device, const XuRequest *request, uint16_t address,
                      uint16_t *value) {
    if (request == nullptr || !IsKnownMode(request->mode)) return E_FAIL;
    uint16_t result = kFailedRead;
    HRESULT hr = E_FAIL;
    if (device != nullptr) {
        ComRef<IKsControl> control;
        hr = OpenKsControl(device, control);
        if (SUCCEEDED(hr)) {
            const ULONG selector = SelectorFor(*request);
            XuCommandBlock block = BuildReadBlock(*request, address);
            hr = SetControl(control.Get(), selector, block.data(), kRegisterBlockLength);
            if (SUCCEEDED(hr)) {
                XuReply reply;
                hr = FetchReply(control.Get(), selector, reply);
                if (SUCCEEDED(hr)) result = ReplyValue(*request, reply);
            }
        }
    }
    *value = result;
    return hr;
}

HRESULT XuSetRegister(IBaseFilter *device, const XuRequest *request, uint16_t address,
                      uint16_t value) {
    if (request == nullptr || !IsKnownMode(request->mode)) return E_FAIL;
    if (device == nullptr) return E_FAIL;
    ComRef<IKsControl> control;
    HRESULT hr = OpenKsControl(device, control);
    if (FAILED(hr)) return hr;
    const ULONG selector = SelectorFor(*request);
    XuCommandBlock block = BuildWriteBlock(*request, address, value);
    hr = SetControl(control.Get(), selector, block.data(), kRegisterBlockLength);
    if (FAILED(hr)) return hr;
    XuReply reply;
    return FetchReply(control.Get(), selector, reply);
}

}  // namespace zmra::xu
