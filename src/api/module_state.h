// The process-wide state every export works on: the table of discovered
// cameras, the selected camera and the sensor type. Only the exports in
// this folder read or write it; they hand the selected camera and the
// sensor model down to the layers below.
#pragma once

#include "devices/device_table.h"
#include "platform/platform.h"
#include "xu/sensor_models.h"

#include <cstdint>

namespace zmra {

struct ModuleState {
    DeviceTable table;
    // A borrowed copy of one `devices` entry: no reference of its own.
    IBaseFilter *selectedDevice = nullptr;
    int32_t sensorType = 0;
};

ModuleState &Module();

// One export's view of the module state, taken once as the export starts
// and kept for the length of the export (a temporary lives to the end of
// the full expression that calls the control): the selected camera and the
// sensor model of the sensor type (null for a type the library cannot
// address) are resolved here and handed down.
class ModuleCall {
public:
    ModuleCall() : state_(Module()) {}
    ModuleCall(const ModuleCall &) = delete;
    ModuleCall &operator=(const ModuleCall &) = delete;

    ModuleState &State() const { return state_; }
    IBaseFilter *Device() const { return state_.selectedDevice; }
    xu::SensorCamera DeviceAndSensor() const {
        return {state_.selectedDevice, xu::FindSensorModel(state_.sensorType)};
    }

private:
    ModuleState &state_;
};

// Library load: a fresh state, and COM for the loading thread.
void ModuleLoad();
// Library unload: the table's references go back before COM is closed.
void ModuleUnload();

}  // namespace zmra
