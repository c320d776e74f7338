// The library's 25 exports as zmractl reaches them: one function pointer
// each, resolved by name when the library is loaded. A pointer stays null
// when the loaded library lacks that export; the command that needs it then
// says so instead of crashing.
#pragma once

#include "zMRAEAWBCtrl.h"

#include <cstdint>

namespace zmractl {

struct ZmraApi {
    int32_t(ZMRA_CALL *EnumDevice)(int32_t *count) = nullptr;
    int32_t(ZMRA_CALL *GetDevicename)(int32_t index, zMRA_WCHAR *buffer, int32_t length) = nullptr;
    int32_t(ZMRA_CALL *SelectDevice)(int32_t index) = nullptr;
    int32_t(ZMRA_CALL *SetSensorType)(int32_t type) = nullptr;

    int32_t(ZMRA_CALL *EnableAE)() = nullptr;
    int32_t(ZMRA_CALL *DisableAE)() = nullptr;
    int32_t(ZMRA_CALL *EnableAWB)() = nullptr;
    int32_t(ZMRA_CALL *DisableAWB)() = nullptr;

    int32_t(ZMRA_CALL *GetExposureTime)(int32_t sensor, float *ms) = nullptr;
    int32_t(ZMRA_CALL *SetExposureTime)(int32_t sensor, float ms) = nullptr;
    int32_t(ZMRA_CALL *GetGlobalGain)(int32_t sensor, float *gain) = nullptr;
    int32_t(ZMRA_CALL *SetGlobalGain)(int32_t sensor, float gain) = nullptr;
    int32_t(ZMRA_CALL *GetColorGain)(int32_t sensor, float *first, float *second,
                                     float *third) = nullptr;
    int32_t(ZMRA_CALL *SetColorGain)(int32_t sensor, float first, float second,
                                     float third) = nullptr;

    int32_t(ZMRA_CALL *GetGPIOValue)(int32_t pin, uint8_t *value) = nullptr;
    int32_t(ZMRA_CALL *SetGPIOValue)(int32_t pin, int32_t value) = nullptr;
    int32_t(ZMRA_CALL *GetAccMeterValue)(int32_t *first, int32_t *second, int32_t *third) = nullptr;
    int32_t(ZMRA_CALL *SWUnlock)(int32_t code) = nullptr;
    int32_t(ZMRA_CALL *SWLock)(int32_t code) = nullptr;

    int32_t(ZMRA_CALL *GetPUPropVal)(int32_t id, int32_t *value) = nullptr;
    int32_t(ZMRA_CALL *SetPUPropVal)(int32_t id, int32_t value) = nullptr;
    int32_t(ZMRA_CALL *GetCTPropVal)(int32_t id, int32_t *value) = nullptr;
    int32_t(ZMRA_CALL *SetCTPropVal)(int32_t id, int32_t value) = nullptr;

    int32_t(ZMRA_CALL *ReadFlash)(uint8_t *buffer, int32_t size) = nullptr;
    int32_t(ZMRA_CALL *WriteFlash)(const uint8_t *buffer, int32_t size) = nullptr;
};

}  // namespace zmractl
