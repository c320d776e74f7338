// The process-wide state every export works on: the table of discovered
// cameras, the selected camera and the sensor type. Only the exports in
// this folder read or write it; they hand the selected camera and the
// sensor model down to the layers below.
#pragma once

#include "devices/device_table.h"
#include "platform/camera_lock.h"
#include "platform/platform.h"
#include "platform/thread_lock.h"
#include "xu/sensor_models.h"

#include <cstdint>

// Marks an export whose work is a few requests: its whole call tree is
// compiled into it, as the frames and argument passing of the layers in
// between (controls, register channels, transfer) would otherwise cost as
// much as that work (README, "Costs"). The layers stay apart in the source.
#if defined(__GNUC__)
#define ZMRA_FLATTENED __attribute__((flatten))
#else
#define ZMRA_FLATTENED
#endif

namespace zmra {

struct ModuleState {
    DeviceTable table;
    // A borrowed copy of one `devices` entry: no reference of its own.
    IBaseFilter *selectedDevice = nullptr;
    // The selected camera's cross-process lock, kept with the selection so
    // that a call finds it without a search. With no camera it is
    // `noCameraLock`, never opened, which a call takes without a test of its
    // own: taking a lock that is not open does nothing.
    CameraLock noCameraLock;
    CameraLock *selectedLock = &noCameraLock;
    int32_t sensorType = 0;
    // The model of `sensorType`, looked up once as the type is set (null
    // for a type the library cannot address).
    const xu::SensorModel *sensorModel = xu::FindSensorModel(0);

    ModuleState() = default;
    ModuleState(const ModuleState &) = delete;
    ModuleState &operator=(const ModuleState &) = delete;

    // Selects table entry `index` (in range), which may hold no camera.
    void Select(int32_t index) {
        selectedDevice = table.devices[index];
        selectedLock = selectedDevice != nullptr ? &table.locks[index] : &noCameraLock;
    }
    void Deselect() {
        selectedDevice = nullptr;
        selectedLock = &noCameraLock;
    }
    void SetSensorType(int32_t type) {
        sensorType = type;
        sensorModel = xu::FindSensorModel(type);
    }
};

// The state between the load and the unload hook; not to be used outside.
ModuleState &Module();

// The one process-wide lock every export holds for its whole length, so
// that calls from several threads run one after another: a transfer's set
// and get, a parameter window's select and read, a flash call's whole
// sequence and one call's view of the selection and the sensor type never
// interleave with another call. An enumeration therefore waits for a call
// that is using a camera before it releases the camera. A fork() goes
// before every call that waits for it (module_state.cpp).
ThreadLock &ModuleLock();

// One export's view of the module state, taken once as the export starts
// and kept, with the module lock, for the length of the export (a
// temporary lives to the end of the full expression that calls the
// control): the selected camera and the sensor model of the sensor type
// (null for a type the library cannot address) are resolved here and
// handed down.
class ModuleCall {
public:
    ModuleCall() = default;
    ModuleCall(const ModuleCall &) = delete;
    ModuleCall &operator=(const ModuleCall &) = delete;

    ModuleState &State() const { return Module(); }
    // The selected camera, held with its cross-process lock from here to
    // the end of the export (platform/camera_lock.h).
    IBaseFilter *Device() const {
        ModuleState &state = Module();
        cameraLock_.Take(*state.selectedLock);
        return state.selectedDevice;
    }
    xu::SensorCamera DeviceAndSensor() const {
        return {Device(), Module().sensorModel};
    }

private:
    // Holds the module lock; names no lock of its own, as there is one, so
    // that a call keeps nothing of it in its frame.
    struct ModuleLockHold {
        ModuleLockHold() { ModuleLock().Lock(); }
        ~ModuleLockHold() { ModuleLock().Unlock(); }
        ModuleLockHold(const ModuleLockHold &) = delete;
        ModuleLockHold &operator=(const ModuleLockHold &) = delete;
    };

    ModuleLockHold lock_;
    // Released before the module lock, as members go in reverse order.
    mutable CameraLockHold cameraLock_;
};

// Library load: a fresh state, and COM for the loading thread.
void ModuleLoad();
// Library unload: the table's references go back before COM is closed,
// then the state is destroyed. The hooks take no lock: the loader runs
// them when no export can be running.
void ModuleUnload();

}  // namespace zmra
