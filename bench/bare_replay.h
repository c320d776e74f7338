// The bare replay of every export that talks to a camera: what a client
// that knows the protocol would write by hand to send the same requests,
// with no layers, templates or helpers of the library. It is built into a
// library of its own so that a profile can tell its instructions apart from
// the library's, the camera's and the platform's.
//
// Every replay obtains its interfaces and releases them as the protocol
// says (one IKsControl per register transfer and per flash step, one
// IKsPropertySet per standard property) and returns 0 or a negative code.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::bare {

int32_t EnableAE(IBaseFilter *camera);
int32_t DisableAE(IBaseFilter *camera);
int32_t EnableAWB(IBaseFilter *camera);
int32_t DisableAWB(IBaseFilter *camera);
int32_t GetExposureTime(IBaseFilter *camera, float *milliseconds);
int32_t SetExposureTime(IBaseFilter *camera, float milliseconds);
int32_t GetGlobalGain(IBaseFilter *camera, float *gain);
int32_t SetGlobalGain(IBaseFilter *camera, float gain);
int32_t GetColorGain(IBaseFilter *camera, float *first, float *second, float *third);
int32_t SetColorGainBoth(IBaseFilter *camera, float first, float second, float third);
int32_t GetGPIOValue(IBaseFilter *camera, int32_t pin, uint8_t *value);
int32_t SetGPIOValue(IBaseFilter *camera, int32_t pin, int32_t value);
int32_t GetAccMeterValue(IBaseFilter *camera, int32_t *first, int32_t *second, int32_t *third);
int32_t SWUnlock(IBaseFilter *camera);
int32_t SWLock(IBaseFilter *camera);
int32_t GetPUPropVal(IBaseFilter *camera, int32_t id, int32_t *value);
int32_t SetPUPropVal(IBaseFilter *camera, int32_t id, int32_t value);
int32_t GetCTPropVal(IBaseFilter *camera, int32_t id, int32_t *value);
int32_t SetCTPropVal(IBaseFilter *camera, int32_t id, int32_t value);
int32_t ReadFlash(IBaseFilter *camera, uint8_t *buffer);   // 256 bytes
int32_t WriteFlash(IBaseFilter *camera, const uint8_t *buffer);

// The enumeration walk with up to 10 devices: the previous walk's filters
// are released, and each device's display name is written into `names`.
struct BareTable {
    int32_t count = 0;
    IBaseFilter *devices[10] = {};
    WCHAR names[10][128] = {};
};
int32_t EnumDevice(BareTable &table);
void EmptyTable(BareTable &table);

}  // namespace zmra::bare
