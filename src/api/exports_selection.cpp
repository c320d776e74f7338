// Selecting a camera and the sensor type: state changes only, no traffic.
#include "api/module_state.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_SelectDevice(int32_t index) {
    const zmra::ModuleCall call;
    zmra::ModuleState &state = call.State();
    if (index < 0 || index >= state.table.count) return ZMRA_ERR_BAD_INDEX;
    state.Select(index);
    return ZMRA_OK;
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetSensorType(int32_t sensorType) {
    const zmra::ModuleCall call;
    // Stored as given; the sensor functions refuse what they cannot address.
    call.State().SetSensorType(sensorType);
    return ZMRA_OK;
}
