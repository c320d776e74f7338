#include "api/module_state.h"

namespace zmra {

ModuleState &Module() {
    static ModuleState state;
    return state;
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
