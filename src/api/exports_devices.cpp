// Discovering cameras and reading their display names.
#include "api/module_state.h"
#include "devices/enumeration.h"

namespace {

// Copies `name` and its zero unit into `buffer` if `length` units hold both.
// Otherwise the buffer receives only a zero unit at its start, when it has
// room for one; nothing is ever written beyond `length` units.
bool CopyName(const zmra::WideString &name, zMRA_WCHAR *buffer, int32_t length) {
    if (length <= 0) return false;
    if (static_cast<size_t>(length) <= name.size()) {
        buffer[0] = 0;
        return false;
    }
    for (size_t i = 0; i < name.size(); ++i) buffer[i] = static_cast<zMRA_WCHAR>(name[i]);
    buffer[name.size()] = 0;
    return true;
}

}  // namespace

extern "C" int32_t ZMRA_CALL zMRAEAWB_EnumDevice(int32_t *deviceCount) {
    if (deviceCount == nullptr) return ZMRA_ERR_BAD_ARGUMENT;
    const zmra::ModuleCall call;
    zmra::ModuleState &state = call.State();
    // The selection is a borrowed copy of a reference that the enumeration
    // is about to release: until the next selection, no camera is selected.
    state.Deselect();
    if (FAILED(zmra::devices::EnumerateVideoInputDevices(state.table))) return ZMRA_ERR_ENUMERATION;
    *deviceCount = state.table.count;
    return ZMRA_OK;
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetDevicename(int32_t index, zMRA_WCHAR *buffer,
                                                     int32_t bufferLength) {
    const zmra::ModuleCall call;
    const zmra::DeviceTable &table = call.State().table;
    if (index < 0 || index >= table.count) return ZMRA_ERR_BAD_INDEX;
    if (buffer == nullptr) return ZMRA_ERR_BAD_INDEX;
    return CopyName(table.names[index], buffer, bufferLength) ? ZMRA_OK : ZMRA_ERR_BAD_ARGUMENT;
}
