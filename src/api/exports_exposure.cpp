// The exposure time, in milliseconds.
#include "api/module_state.h"
#include "controls/exposure.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;

// Forwards exposure reads and writes to zmra::controls, passing the result of DeviceAndSensor
// along with the caller's sensorSelect, and returns the result code unchanged.
extern "C" int32_t ZMRA_CALL zMRAEAWB_GetExposureTime(int32_t sensorSelect, float *milliseconds) {
    return zmra::controls::GetExposureTime(ModuleCall().DeviceAndSensor(), sensorSelect, milliseconds);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetExposureTime(int32_t sensorSelect, float milliseconds) {
    return zmra::controls::SetExposureTime(ModuleCall().DeviceAndSensor(), sensorSelect, milliseconds);
}
