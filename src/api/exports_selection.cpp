// Selecting a camera and the sensor type: state changes only, no traffic.
#include "api/module_state.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_SelectDevice(int32_t index) {
    zmra::ModuleState &state = zmra::Module();
    if (index < 0 || index >= state.table.count) return ZMRA_ERR_BAD_INDEX;
    state.selectedDevice = state.table.devices[index];
    return ZMRA_OK;
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetSensorType(int32_t sensorType) {
    // Stored as given; the sensor functions refuse what they cannot address.
    zmra::Module().sensorType = sensorType;
    return ZMRA_OK;
}
