#include "controls/standard_property.h"

#include "platform/com_ref.h"
#include "zMRAEAWBCtrl.h"

#include <cstring>

namespace zmra::controls {

namespace {

// The request flags word of every standard property buffer.
constexpr ULONG kStdPropertyRequestFlags = KSPROPERTY_TYPE_SET;
constexpr DWORD kStdPropertyBufferLength = sizeof(StdPropertyBuffer);

// HRESULT_FROM_WIN32(ERROR_NOT_READY): taken as success on a Set.
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015);

// Only an exact S_OK with an interface counts. A pointer handed out with
// any other answer is still released, by `propertySet`.
bool OpenKsPropertySet(IBaseFilter *device, ComRef<IKsPropertySet> &propertySet) {
    const HRESULT hr = device->QueryInterface(IID_IKsPropertySet, propertySet.ReceiveVoid());
    return hr == S_OK && propertySet;
}

}  // namespace

StdPropertyBuffer BuildStdPropertyBuffer(REFGUID set, int32_t id, int32_t value) {
    StdPropertyBuffer buffer;
    std::memset(&buffer, 0, sizeof(buffer));
    buffer.property.Set = set;
    buffer.property.Id = static_cast<ULONG>(id);
    buffer.property.Flags = kStdPropertyRequestFlags;
    buffer.value = value;
    return buffer;
}

int32_t GetStdProperty(IBaseFilter *device, REFGUID set, int32_t id, int32_t *value) {
    if (device == nullptr) return ZMRA_ERR_READ;
    if (value == nullptr) return ZMRA_ERR_PROPERTY_READ;
    ComRef<IKsPropertySet> propertySet;
    if (!OpenKsPropertySet(device, propertySet)) return ZMRA_ERR_PROPERTY_READ;

    StdPropertyBuffer buffer = BuildStdPropertyBuffer(set, id, 0);
    DWORD returned = 0;  // the count the platform reports is of no interest
    const HRESULT hr = propertySet->Get(set, static_cast<DWORD>(id), &buffer,
                                        kStdPropertyBufferLength, &buffer,
                                        kStdPropertyBufferLength, &returned);
    propertySet.Reset();
    if (FAILED(hr)) return ZMRA_ERR_PROPERTY_READ;
    *value = buffer.value;
    return ZMRA_OK;
}

int32_t SetStdProperty(IBaseFilter *device, REFGUID set, int32_t id, int32_t value) {
    if (device == nullptr) return ZMRA_ERR_PROPERTY_WRITE;
    ComRef<IKsPropertySet> propertySet;
    if (!OpenKsPropertySet(device, propertySet)) return ZMRA_ERR_PROPERTY_WRITE;

    StdPropertyBuffer buffer = BuildStdPropertyBuffer(set, id, value);
    const HRESULT hr = propertySet->Set(set, static_cast<DWORD>(id), &buffer,
                                        kStdPropertyBufferLength, &buffer,
                                        kStdPropertyBufferLength);
    propertySet.Reset();
    return SUCCEEDED(hr) || hr == kNotReady ? ZMRA_OK : ZMRA_ERR_PROPERTY_WRITE;
}

}  // namespace zmra::controls
