// The library's 25 exports as zmractl reaches them: one function pointer
// each, of the type the public header declares, resolved by name when the
// library is loaded. A pointer stays null when the loaded library lacks
// that export; the command that needs it then says so instead of crashing.
#pragma once

#include "zMRAEAWBCtrl.h"

namespace zmractl {

// The exports, in the order of the library's export table
// (src/api/zMRAEAWBCtrl.def, which a test compares this list with).
#define ZMRA_EXPORT_LIST(X) \
    X(EnumDevice) X(GetDevicename) X(SelectDevice) X(SetSensorType) \
    X(EnableAE) X(DisableAE) X(EnableAWB) X(DisableAWB) \
    X(GetExposureTime) X(SetExposureTime) X(GetGlobalGain) X(SetGlobalGain) X(GetColorGain) X(SetColorGain) \
    X(GetGPIOValue) X(SetGPIOValue) X(GetAccMeterValue) X(SWUnlock) X(SWLock) \
    X(GetPUPropVal) X(SetPUPropVal) X(GetCTPropVal) X(SetCTPropVal) \
    X(ReadFlash) X(WriteFlash)

struct ZmraApi {
#define ZMRA_API_SLOT(name) decltype(&zMRAEAWB_##name) name = nullptr;
    ZMRA_EXPORT_LIST(ZMRA_API_SLOT)
#undef ZMRA_API_SLOT
};

}  // namespace zmractl
