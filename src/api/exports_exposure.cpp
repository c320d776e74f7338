// The exposure time, in milliseconds.
#include "controls/exposure.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetExposureTime(int32_t sensorSelect, float *milliseconds) {
    return zmra::controls::GetExposureTime(sensorSelect, milliseconds);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetExposureTime(int32_t sensorSelect, float milliseconds) {
    return zmra::controls::SetExposureTime(sensorSelect, milliseconds);
}
