// The library's 25 exports as zmractl reaches them: one function pointer
// each, of the type the public header declares, resolved by name when the
// library is loaded. A pointer stays null when the loaded library lacks
// that export; the command that needs it then says so instead of crashing.
#pragma once

#include "zMRAEAWBCtrl.h"

namespace zmractl {

struct ZmraApi {
    decltype(&zMRAEAWB_EnumDevice) EnumDevice = nullptr;
    decltype(&zMRAEAWB_GetDevicename) GetDevicename = nullptr;
    decltype(&zMRAEAWB_SelectDevice) SelectDevice = nullptr;
    decltype(&zMRAEAWB_SetSensorType) SetSensorType = nullptr;

    decltype(&zMRAEAWB_EnableAE) EnableAE = nullptr;
    decltype(&zMRAEAWB_DisableAE) DisableAE = nullptr;
    decltype(&zMRAEAWB_EnableAWB) EnableAWB = nullptr;
    decltype(&zMRAEAWB_DisableAWB) DisableAWB = nullptr;

    decltype(&zMRAEAWB_GetExposureTime) GetExposureTime = nullptr;
    decltype(&zMRAEAWB_SetExposureTime) SetExposureTime = nullptr;
    decltype(&zMRAEAWB_GetGlobalGain) GetGlobalGain = nullptr;
    decltype(&zMRAEAWB_SetGlobalGain) SetGlobalGain = nullptr;
    decltype(&zMRAEAWB_GetColorGain) GetColorGain = nullptr;
    decltype(&zMRAEAWB_SetColorGain) SetColorGain = nullptr;

    decltype(&zMRAEAWB_GetGPIOValue) GetGPIOValue = nullptr;
    decltype(&zMRAEAWB_SetGPIOValue) SetGPIOValue = nullptr;
    decltype(&zMRAEAWB_GetAccMeterValue) GetAccMeterValue = nullptr;
    decltype(&zMRAEAWB_SWUnlock) SWUnlock = nullptr;
    decltype(&zMRAEAWB_SWLock) SWLock = nullptr;

    decltype(&zMRAEAWB_GetPUPropVal) GetPUPropVal = nullptr;
    decltype(&zMRAEAWB_SetPUPropVal) SetPUPropVal = nullptr;
    decltype(&zMRAEAWB_GetCTPropVal) GetCTPropVal = nullptr;
    decltype(&zMRAEAWB_SetCTPropVal) SetCTPropVal = nullptr;

    decltype(&zMRAEAWB_ReadFlash) ReadFlash = nullptr;
    decltype(&zMRAEAWB_WriteFlash) WriteFlash = nullptr;
};

}  // namespace zmractl
