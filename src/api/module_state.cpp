#include "api/module_state.h"

#include <new>

namespace zmra {

namespace {

// The state lives in storage of its own, constructed by the load hook and
// destroyed by the unload hook. A static object would be destroyed by the
// C runtime's exit handlers instead, and on Linux those run before the
// loader calls the unload hook of a library still loaded with dlopen: the
// hook would then release cameras from a table that is already gone.
alignas(ModuleState) unsigned char stateStorage[sizeof(ModuleState)];
ModuleState *state = nullptr;

// Constant-initialised: there is no first-use guard, and the lock exists
// before the load hook runs and after the unload hook has run.
std::mutex moduleLock;

void DiscardState() {
    if (state == nullptr) return;
    EmptyDeviceTable(state->table);
    state->~ModuleState();
    state = nullptr;
}

}  // namespace

ModuleState &Module() { return *state; }

std::mutex &ModuleLock() { return moduleLock; }

void ModuleCall::HoldSelectedCamera() const {
    const DeviceTable &table = state_.table;
    for (int32_t i = 0; i < table.count; ++i) {
        if (state_.selectedDevice != nullptr && table.devices[i] == state_.selectedDevice) {
            cameraLock_.Take(state_.table.locks[i]);
            return;
        }
    }
}

void ModuleLoad() {
    DiscardState();  // a second load starts afresh as well
    state = new (stateStorage) ModuleState();
    // A failure here shows up later as an enumeration that cannot start.
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
}

void ModuleUnload() {
    // The table's references go back before COM is closed.
    if (state != nullptr) EmptyDeviceTable(state->table);
    CoUninitialize();
    DiscardState();
}

}  // namespace zmra
