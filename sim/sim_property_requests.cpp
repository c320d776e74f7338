// The standard video-processing and camera-control property sets as the
// capture driver answers them through IKsPropertySet.
#include "sim_camera_state.h"
#include "sim_wire.h"

namespace zmra::sim {
namespace {

// KSPROPERTY_VIDEOPROCAMP_S and KSPROPERTY_CAMERACONTROL_S share one
// layout: the property header, then value, flags and capabilities.
constexpr DWORD kHeaderLength = 24;
constexpr DWORD kValueAt = 24;
constexpr DWORD kFlagsAt = 28;
constexpr DWORD kCapabilitiesAt = 32;
constexpr DWORD kStructureLength = 36;

// What the driver reports alongside a value: set by hand, able to run
// automatically or by hand. The library must not hand these on.
constexpr ULONG kFlagsManual = 0x2;
constexpr ULONG kCapabilitiesAutoAndManual = 0x3;

void PutLittleEndian32(uint8_t *at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t GetLittleEndian32(const uint8_t *at) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

HRESULT CheckBuffers(const uint8_t *instance, DWORD instanceLength, const uint8_t *data,
                     DWORD dataLength) {
    if (data == nullptr || (instance == nullptr && instanceLength != 0)) return E_POINTER;
    if (dataLength < kStructureLength) return wire::kWrongLength;
    if (instance != nullptr && instanceLength < kHeaderLength) return wire::kWrongLength;
    return S_OK;
}

HRESULT CheckSupported(const StandardProperties &properties, REFGUID set, DWORD id) {
    if (!properties.HasSet(set)) return wire::kSetNotFound;
    if (!properties.Find(set, id)) return wire::kNotFound;
    return S_OK;
}

}  // namespace

HRESULT ServeStandardGet(SimCameraState &state, REFGUID set, DWORD id, uint8_t *instance,
                         DWORD instanceLength, uint8_t *data, DWORD dataLength,
                         DWORD *bytesReturned) {
    HRESULT result = CheckBuffers(instance, instanceLength, data, dataLength);
    if (SUCCEEDED(result)) result = CheckSupported(state.properties, set, id);
    if (FAILED(result)) return result;
    const LONG value = *state.properties.Find(set, id);
    PutLittleEndian32(data + kValueAt, static_cast<uint32_t>(value));
    PutLittleEndian32(data + kFlagsAt, kFlagsManual);
    PutLittleEndian32(data + kCapabilitiesAt, kCapabilitiesAutoAndManual);
    if (bytesReturned != nullptr) *bytesReturned = kStructureLength;
    return S_OK;
}

HRESULT ServeStandardSet(SimCameraState &state, REFGUID set, DWORD id, const uint8_t *instance,
                         DWORD instanceLength, const uint8_t *data, DWORD dataLength) {
    HRESULT result = CheckBuffers(instance, instanceLength, data, dataLength);
    if (SUCCEEDED(result)) result = CheckSupported(state.properties, set, id);
    if (FAILED(result)) return result;
    state.properties.Store(set, id, static_cast<LONG>(GetLittleEndian32(data + kValueAt)));
    return S_OK;
}

HRESULT ServeStandardQuery(const SimCameraState &state, REFGUID set, DWORD id,
                           DWORD *typeSupport) {
    if (typeSupport == nullptr) return E_POINTER;
    const HRESULT result = CheckSupported(state.properties, set, id);
    if (FAILED(result)) return result;
    *typeSupport = wire::kSupportGet | wire::kSupportSet;
    return S_OK;
}

}  // namespace zmra::sim
