// The table of discovered cameras: display names and the capture-filter
// references the table owns. It is part of the module state (api/), and
// enumeration fills it.
#pragma once

#include "platform/camera_lock.h"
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
    // Each camera's cross-process lock, opened with its entry.
    CameraLock locks[kMaxDevices];
};

// Releases every reference the table owns and empties it.
inline void EmptyDeviceTable(DeviceTable &table) {
    for (int32_t i = 0; i < table.count; ++i) {
        table.locks[i].Close();
        if (table.devices[i] != nullptr) {
            table.devices[i]->Release();
            table.devices[i] = nullptr;
        }
        // The name keeps its storage for the next enumeration to reuse;
        // the table's own end frees it.
        table.names[i].clear();
    }
    table.count = 0;
}

}  // namespace zmra
