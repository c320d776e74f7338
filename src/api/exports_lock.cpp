// The controller's lock bit.
#include "controls/register_lock.h"
#include "zMRAEAWBCtrl.h"

extern "C" int32_t ZMRA_CALL zMRAEAWB_SWUnlock(int32_t guardCode) {
    return zmra::controls::Unlock(guardCode);
}

extern "C" int32_t ZMRA_CALL zMRAEAWB_SWLock(int32_t guardCode) {
    return zmra::controls::Lock(guardCode);
}
