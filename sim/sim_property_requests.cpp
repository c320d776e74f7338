// The standard video-processing and camera-control property sets as the
// capture driver answers them: through IKsPropertySet, and through the
// range, get and set calls of IAMVideoProcAmp and IAMCameraControl.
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

// What the driver reports alongside a value: held automatically or set by
// hand, and which of the two it can do. The library must not hand these on.
constexpr ULONG kFlagsAuto = 0x1;
constexpr ULONG kFlagsManual = 0x2;
constexpr ULONG kCapabilitiesAutoAndManual = kFlagsAuto | kFlagsManual;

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

ULONG ModeFlags(const StandardProperties &properties, REFGUID set, DWORD id) {
    return properties.Automatic(set, id) ? kFlagsAuto : kFlagsManual;
}

// A property without a range of its own claims both modes, as before
// ranges were kept.
ULONG Capabilities(const StandardProperties &properties, REFGUID set, DWORD id) {
    const std::optional<StandardRange> range = properties.Range(set, id);
    if (!range) return kCapabilitiesAutoAndManual;
    return range->hasAuto ? kCapabilitiesAutoAndManual : kFlagsManual;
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
    PutLittleEndian32(data + kFlagsAt, ModeFlags(state.properties, set, id));
    PutLittleEndian32(data + kCapabilitiesAt, Capabilities(state.properties, set, id));
    if (bytesReturned != nullptr) *bytesReturned = kStructureLength;
    return S_OK;
}

HRESULT ServeStandardSet(SimCameraState &state, REFGUID set, DWORD id, const uint8_t *instance,
                         DWORD instanceLength, const uint8_t *data, DWORD dataLength) {
    HRESULT result = CheckBuffers(instance, instanceLength, data, dataLength);
    if (SUCCEEDED(result)) result = CheckSupported(state.properties, set, id);
    if (FAILED(result)) return result;
    const LONG value = static_cast<LONG>(GetLittleEndian32(data + kValueAt));
    state.properties.Store(set, id, state.properties.Stepped(set, id, value));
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

HRESULT ServeControlRange(const SimCameraState &state, REFGUID set, LONG id, StandardRange &range,
                          LONG &capabilities) {
    if (id < 0) return wire::kNotFound;
    const HRESULT result = CheckSupported(state.properties, set, static_cast<DWORD>(id));
    if (FAILED(result)) return result;
    const std::optional<StandardRange> known = state.properties.Range(set, static_cast<ULONG>(id));
    // A property the driver knows no range of: it cannot say one.
    if (!known) return wire::kNotFound;
    range = *known;
    capabilities = static_cast<LONG>(Capabilities(state.properties, set, static_cast<DWORD>(id)));
    return S_OK;
}

HRESULT ServeControlGet(const SimCameraState &state, REFGUID set, LONG id, LONG &value, LONG &flags) {
    if (id < 0) return wire::kNotFound;
    const HRESULT result = CheckSupported(state.properties, set, static_cast<DWORD>(id));
    if (FAILED(result)) return result;
    value = *state.properties.Find(set, static_cast<ULONG>(id));
    flags = static_cast<LONG>(ModeFlags(state.properties, set, static_cast<DWORD>(id)));
    return S_OK;
}

// The automatic flag hands the property to its automatic mode and leaves
// the value; the manual flag (or none) sets the value by hand.
HRESULT ServeControlSet(SimCameraState &state, REFGUID set, LONG id, LONG value, LONG flags) {
    if (id < 0) return wire::kNotFound;
    const ULONG property = static_cast<ULONG>(id);
    const HRESULT result = CheckSupported(state.properties, set, property);
    if (FAILED(result)) return result;
    if ((static_cast<ULONG>(flags) & kFlagsAuto) != 0) {
        if ((Capabilities(state.properties, set, property) & kFlagsAuto) == 0) return E_INVALIDARG;
        state.properties.SetAutomatic(set, property, true);
        return S_OK;
    }
    state.properties.Store(set, property, state.properties.Stepped(set, property, value));
    state.properties.SetAutomatic(set, property, false);
    return S_OK;
}

}  // namespace zmra::sim
