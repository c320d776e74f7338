#include "api/module_state.h"

namespace zmra {

ModuleState &Module() {
    static ModuleState state;
    return state;
}

void EmptyDeviceTable(DeviceTable &table) {
    for (int32_t i = 0; i < table.count; ++i) {
        if (table.devices[i] != nullptr) {
            table.devices[i]->Release();
            table.devices[i] = nullptr;
        }
        table.names[i].clear();
        table.names[i].shrink_to_fit();
    }
    table.count = 0;
}

void ModuleLoad() {
    ModuleState &state = Module();
    EmptyDeviceTable(state.table);
    state.selectedDevice = nullptr;
    state.sensorType = 0;
    // A failure here shows up later as an enumeration that cannot start.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ModuleUnload() {
    ModuleState &state = Module();
    EmptyDeviceTable(state.table);
    state.selectedDevice = nullptr;
    CoUninitialize();
}

}  // namespace zmra
