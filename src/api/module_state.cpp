#include "api/module_state.h"

#include <new>

namespace zmra {

ModuleState &Module() {
    // Built in static storage and never destroyed: a host that keeps the
    // library loaded until the process ends (Python's ctypes does) runs the
    // exit handlers, which would destroy a plain static, before the unload
    // hook that still empties the table. The unload hook frees what the
    // table holds; the storage goes with the library.
    alignas(ModuleState) static unsigned char storage[sizeof(ModuleState)];
    static ModuleState *const state = new (storage) ModuleState;
    return *state;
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
