// The automatic exposure and white-balance switches.
#include "api/module_state.h"
#include "controls/ae_awb.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;
using zmra::controls::SwitchAutoExposure;
using zmra::controls::SwitchAutoWhiteBalance;

// Four argument-free switches that each pass the module's device and a fixed true or false to one
// of two shared functions and return its result. The temporary ModuleCall lives until that
// function has returned.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_EnableAE(void) { return SwitchAutoExposure(ModuleCall().Device(), true); }
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_DisableAE(void) { return SwitchAutoExposure(ModuleCall().Device(), false); }
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_EnableAWB(void) { return SwitchAutoWhiteBalance(ModuleCall().Device(), true); }
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_DisableAWB(void) { return SwitchAutoWhiteBalance(ModuleCall().Device(), false); }
