// The standard video-processing-amplifier and camera-control properties,
// reached through the capture filter's IKsPropertySet. The library adds
// nothing to them: id and value pass through unchanged.
#pragma once

#include "platform/platform.h"

#include <cstddef>
#include <cstdint>

namespace zmra::controls {

// The buffer of one request, passed as the instance data and as the
// property data at once. The first 36 bytes have the layout of
// KSPROPERTY_VIDEOPROCAMP_S and KSPROPERTY_CAMERACONTROL_S; the request
// flags word is 2 on a Get as well as on a Set, and the structure's own
// flags and capabilities stay 0.
struct StdPropertyBuffer {
    KSPROPERTY property;  // set, id, request flags
    LONG value;           // the new value, or the value read
    ULONG flags;
    ULONG capabilities;
    ULONG reserved;
};
static_assert(sizeof(StdPropertyBuffer) == 40, "a standard property request is 40 bytes");
static_assert(offsetof(StdPropertyBuffer, value) == 24, "the value follows the 24-byte header");

StdPropertyBuffer BuildStdPropertyBuffer(REFGUID set, int32_t id, int32_t value);

// One request on `device` (null: no camera selected). The contract is that
// of zMRAEAWB_GetPUPropVal and its siblings in zMRAEAWBCtrl.h.
int32_t GetStdProperty(IBaseFilter *device, REFGUID set, int32_t id, int32_t *value);
int32_t SetStdProperty(IBaseFilter *device, REFGUID set, int32_t id, int32_t value);

}  // namespace zmra::controls
