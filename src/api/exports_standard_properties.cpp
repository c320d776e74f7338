// The standard processing-unit (video-processing amplifier) and
// camera-terminal (camera control) properties.
#include "api/module_state.h"
#include "controls/standard_property.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;
using zmra::controls::GetStdProperty;
using zmra::controls::SetStdProperty;

// The ModuleCall temporary lives until the end of the return statement, so the module lock and the
// camera's cross-process lock stay held until the property call has returned.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_GetPUPropVal(int32_t id, int32_t *value) {
    return GetStdProperty(ModuleCall().Device(), PROPSETID_VIDCAP_VIDEOPROCAMP, id, value);
}

extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SetPUPropVal(int32_t id, int32_t value) {
    return SetStdProperty(ModuleCall().Device(), PROPSETID_VIDCAP_VIDEOPROCAMP, id, value);
}

// `id` is numbered within its property set, so the same number can mean another property here than
// in the processing-unit exports.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_GetCTPropVal(int32_t id, int32_t *value) {
    return GetStdProperty(ModuleCall().Device(), PROPSETID_VIDCAP_CAMERACONTROL, id, value);
}

extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SetCTPropVal(int32_t id, int32_t value) {
    return SetStdProperty(ModuleCall().Device(), PROPSETID_VIDCAP_CAMERACONTROL, id, value);
}
