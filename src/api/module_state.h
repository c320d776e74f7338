// The process-wide state every export works on: the table of discovered
// cameras, the selected camera and the sensor type.
#pragma once

#include "platform/platform.h"
#include "zMRAEAWBCtrl.h"

#include <cstdint>

namespace zmra {

constexpr int32_t kMaxDevices = ZMRA_MAX_DEVICES;

struct DeviceTable {
    int32_t count = 0;
    WideString names[kMaxDevices];
    // Owned references, one count each; null where a camera failed to open.
    // Entries at and beyond `count` are always null.
    IBaseFilter *devices[kMaxDevices] = {};
};

struct ModuleState {
    DeviceTable table;
    // A borrowed copy of one `devices` entry: no reference of its own.
    IBaseFilter *selectedDevice = nullptr;
    int32_t sensorType = 0;
};

ModuleState &Module();

// Releases every reference the table owns and empties it.
void EmptyDeviceTable(DeviceTable &table);

// Library load: a fresh state, and COM for the loading thread.
void ModuleLoad();
// Library unload: the table's references go back before COM is closed.
void ModuleUnload();

}  // namespace zmra
