// The sensor's global gain and the controller's colour gains, as factors.
#include "controls/color_gain.h"
#include "controls/sensor_gain.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetGlobalGain(int32_t sensorSelect, float *gain) {
    return zmra::controls::GetGlobalGain(sensorSelect, gain);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetGlobalGain(int32_t sensorSelect, float gain) {
    return zmra::controls::SetGlobalGain(sensorSelect, gain);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetColorGain(int32_t sensorSelect, float *first, float *second,
                                                  float *third) {
    return zmra::controls::GetColorGain(sensorSelect, first, second, third);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetColorGain(int32_t sensorSelect, float first, float second,
                                                  float third) {
    return zmra::controls::SetColorGain(sensorSelect, {first, second, third});
}
