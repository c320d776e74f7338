// The automatic exposure and white-balance switches.
#include "controls/ae_awb.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_EnableAE(void) { return zmra::controls::SwitchAutoExposure(true); }
extern "C" int32_t ZMRA_CALL zMRAEAWB_DisableAE(void) { return zmra::controls::SwitchAutoExposure(false); }
extern "C" int32_t ZMRA_CALL zMRAEAWB_EnableAWB(void) { return zmra::controls::SwitchAutoWhiteBalance(true); }
extern "C" int32_t ZMRA_CALL zMRAEAWB_DisableAWB(void) { return zmra::controls::SwitchAutoWhiteBalance(false); }
