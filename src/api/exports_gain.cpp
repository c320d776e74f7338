// The sensor's global gain and the controller's colour gains, as factors.
#include "api/module_state.h"
#include "controls/color_gain.h"
#include "controls/sensor_gain.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;

// Forwards the gain calls to zmra::controls and returns their result codes unchanged. The global
// gain functions are given DeviceAndSensor, the colour gain functions the device alone.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_GetGlobalGain(int32_t sensorSelect, float *gain) {
    return zmra::controls::GetGlobalGain(ModuleCall().DeviceAndSensor(), sensorSelect, gain);
}

extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SetGlobalGain(int32_t sensorSelect, float gain) {
    return zmra::controls::SetGlobalGain(ModuleCall().DeviceAndSensor(), sensorSelect, gain);
}

extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_GetColorGain(int32_t sensorSelect, float *first, float *second,
                                                  float *third) {
    return zmra::controls::GetColorGain(ModuleCall().Device(), sensorSelect, first, second, third);
}

// The braces pack the three factors into a single argument, so their order here decides which
// channel each one reaches.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SetColorGain(int32_t sensorSelect, float first, float second,
                                                  float third) {
    return zmra::controls::SetColorGain(ModuleCall().Device(), sensorSelect, {first, second, third});
}
