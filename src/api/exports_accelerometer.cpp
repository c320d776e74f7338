// The accelerometer readings.
#include "api/module_state.h"
#include "controls/accelerometer.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;

// Passes the module's device and the three output pointers to ReadAccelerometer, and returns that
// function's result code to the caller unchanged.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_GetAccMeterValue(int32_t *first, int32_t *second,
                                                       int32_t *third) {
    return zmra::controls::ReadAccelerometer(ModuleCall().Device(), first, second, third);
}
