// The 25 functions of zMRAEAWBCtrl.dll with the byte count of their
// arguments, written out here as a host sees them; and their names in the
// DLL's export table: decorated on 32-bit Windows ("_" name "@" bytes),
// plain on 64-bit Windows.
#pragma once

#include "zMRAEAWBCtrl.h"

#include <string>
#include <vector>

#define ZMRA_TEST_EXPORTS(X) \
    X(EnumDevice, 4)         \
    X(GetDevicename, 12)     \
    X(SelectDevice, 4)       \
    X(SetSensorType, 4)      \
    X(EnableAE, 0)           \
    X(DisableAE, 0)          \
    X(EnableAWB, 0)          \
    X(DisableAWB, 0)         \
    X(GetExposureTime, 8)    \
    X(SetExposureTime, 8)    \
    X(GetGlobalGain, 8)      \
    X(SetGlobalGain, 8)      \
    X(GetColorGain, 16)      \
    X(SetColorGain, 16)      \
    X(GetGPIOValue, 8)       \
    X(SetGPIOValue, 8)       \
    X(GetAccMeterValue, 12)  \
    X(SWUnlock, 4)           \
    X(SWLock, 4)             \
    X(GetPUPropVal, 8)       \
    X(SetPUPropVal, 8)       \
    X(GetCTPropVal, 8)       \
    X(SetCTPropVal, 8)       \
    X(ReadFlash, 8)          \
    X(WriteFlash, 8)

namespace zmra::wintest {

// "zMRAEAWB_EnumDevice" with 4 bytes of arguments is exported as
// "_zMRAEAWB_EnumDevice@4" by the 32-bit DLL, "zMRAEAWB_EnumDevice" by the
// 64-bit one.
std::string ExportedName(const std::string &function, int argumentBytes);

// Every expected export name of this build's DLL, in table order.
std::vector<std::string> ExpectedExportNames();

}  // namespace zmra::wintest
