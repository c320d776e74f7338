// The standard processing-unit (video-processing amplifier) and
// camera-terminal (camera control) properties.
#include "controls/standard_property.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetPUPropVal(int32_t id, int32_t *value) {
    return zmra::controls::GetStdProperty(PROPSETID_VIDCAP_VIDEOPROCAMP, id, value);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetPUPropVal(int32_t id, int32_t value) {
    return zmra::controls::SetStdProperty(PROPSETID_VIDCAP_VIDEOPROCAMP, id, value);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_GetCTPropVal(int32_t id, int32_t *value) {
    return zmra::controls::GetStdProperty(PROPSETID_VIDCAP_CAMERACONTROL, id, value);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SetCTPropVal(int32_t id, int32_t value) {
    return zmra::controls::SetStdProperty(PROPSETID_VIDCAP_CAMERACONTROL, id, value);
}
