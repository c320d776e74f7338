// The controller's lock bit.
#include "api/module_state.h"
#include "controls/register_lock.h"
#include "zMRAEAWBCtrl.h"

using zmra::ModuleCall;

// Unlock and lock both hand the caller's guardCode on unexamined, together with the module's
// device, and return the result.
extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SWUnlock(int32_t guardCode) {
    return zmra::controls::Unlock(ModuleCall().Device(), guardCode);
}

extern "C" ZMRA_FLATTENED int32_t ZMRA_CALL zMRAEAWB_SWLock(int32_t guardCode) {
    return zmra::controls::Lock(ModuleCall().Device(), guardCode);
}
