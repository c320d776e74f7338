// The accelerometer readings.
#include "controls/accelerometer.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetAccMeterValue(int32_t *first, int32_t *second,
                                                       int32_t *third) {
    return zmra::controls::ReadAccelerometer(first, second, third);
}
