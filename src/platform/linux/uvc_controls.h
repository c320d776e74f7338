// The standard video-processing-amplifier and camera-control properties as
// V4L2 controls of the uvcvideo driver: one table row per property, with
// the conversion between the two units and the control that says whether
// the camera runs the property automatically.
#pragma once

#include "com_runtime.h"

#include <cstdint>

namespace zmra::platform {

enum class Conversion {
    None,
    ArcSeconds,  // KS degrees; V4L2 arc-seconds (pan, tilt)
    Exposure,    // KS log2 seconds; V4L2 units of 100 us
    Iris,        // KS f-stop x 10; V4L2 (as UVC) f-stop x 100
};

// How the auto counterpart's value reads as "automatic".
enum class AutoMeaning {
    None,          // no counterpart: always manual
    NonZero,       // a boolean control
    ExposureTime,  // V4L2_CID_EXPOSURE_AUTO: auto or aperture priority
    Iris,          // V4L2_CID_EXPOSURE_AUTO: auto or shutter priority
};

// Whether a Set switches the auto counterpart to manual. uvcvideo refuses
// (EACCES) a set of these controls while their counterpart is not in
// manual mode; a host that sets a value wants that value held.
enum class OnSet {
    KeepsAuto,
    SwitchesToManual,
};

struct StandardControl {
    uint32_t cid;      // the V4L2 control
    Conversion conversion;
    uint32_t autoCid;  // its auto counterpart, 0 when none
    AutoMeaning autoMeaning;
    OnSet onSet = OnSet::KeepsAuto;
    int32_t manualValue = 0;  // the counterpart's manual mode, for SwitchesToManual
};

// The row for property `id` of `set` (PROPSETID_VIDCAP_VIDEOPROCAMP or
// PROPSETID_VIDCAP_CAMERACONTROL), or null when the table has none.
const StandardControl *FindStandardControl(REFGUID set, ULONG id);

// The property's KS value for V4L2 value `value`, and back. Values beyond
// what the other side can hold are clamped to its range.
int32_t ToKsValue(Conversion conversion, int32_t value);
int32_t ToV4l2Value(Conversion conversion, int32_t value);

// Whether the auto counterpart's value means the camera runs it.
bool AutoIsOn(AutoMeaning meaning, int32_t value);

// The KSPROPERTY_*_S flags word: KSPROPERTY_*_FLAGS_AUTO or _MANUAL.
constexpr ULONG kFlagsAuto = 0x1;
constexpr ULONG kFlagsManual = 0x2;

}  // namespace zmra::platform
