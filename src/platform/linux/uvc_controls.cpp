/*
 * Maps a property set and id to a V4L2 control and converts values between the two unit systems. A
 * caller looks up a row once, then passes that row's conversion and auto meaning to the conversion
 * functions and to the automatic-mode test. The table is constant and the functions keep no state,
 * so calls may come in any order. Nothing here talks to a device.
 */
#include "uvc_controls.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zmra::platform {
namespace {

// The set is held by address, but the lookup compares the GUIDs themselves, so a caller's own copy
// of the GUID matches too.
struct Row {
    const GUID *set;
    ULONG id;
    StandardControl control;
};

constexpr uint32_t kNoAuto = 0;

// Ids without a row, such as 6 in the first set, are answered as not found. Exposure and iris
// share one auto counterpart, but only the exposure row switches it to manual; brightness, gain
// and iris leave their counterpart as it is. A row that switches must name a counterpart and the
// value that means manual for it: 0 for the boolean ones, V4L2_EXPOSURE_MANUAL for the exposure
// menu.
const Row kRows[] = {
    // Video-processing amplifier (KSPROPERTY_VIDEOPROCAMP_*)
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 0, {V4L2_CID_BRIGHTNESS, Conversion::None, V4L2_CID_AUTOBRIGHTNESS, AutoMeaning::NonZero}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 1, {V4L2_CID_CONTRAST, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 2, {V4L2_CID_HUE, Conversion::None, V4L2_CID_HUE_AUTO, AutoMeaning::NonZero, OnSet::SwitchesToManual, 0}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 3, {V4L2_CID_SATURATION, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 4, {V4L2_CID_SHARPNESS, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 5, {V4L2_CID_GAMMA, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 7, {V4L2_CID_WHITE_BALANCE_TEMPERATURE, Conversion::None, V4L2_CID_AUTO_WHITE_BALANCE, AutoMeaning::NonZero, OnSet::SwitchesToManual, 0}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 8, {V4L2_CID_BACKLIGHT_COMPENSATION, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 9, {V4L2_CID_GAIN, Conversion::None, V4L2_CID_AUTOGAIN, AutoMeaning::NonZero}},
    {&PROPSETID_VIDCAP_VIDEOPROCAMP, 13, {V4L2_CID_POWER_LINE_FREQUENCY, Conversion::None, kNoAuto, AutoMeaning::None}},
    // Camera control (KSPROPERTY_CAMERACONTROL_*)
    {&PROPSETID_VIDCAP_CAMERACONTROL, 0, {V4L2_CID_PAN_ABSOLUTE, Conversion::ArcSeconds, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 1, {V4L2_CID_TILT_ABSOLUTE, Conversion::ArcSeconds, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 3, {V4L2_CID_ZOOM_ABSOLUTE, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 4, {V4L2_CID_EXPOSURE_ABSOLUTE, Conversion::Exposure, V4L2_CID_EXPOSURE_AUTO, AutoMeaning::ExposureTime, OnSet::SwitchesToManual, V4L2_EXPOSURE_MANUAL}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 5, {V4L2_CID_IRIS_ABSOLUTE, Conversion::Iris, V4L2_CID_EXPOSURE_AUTO, AutoMeaning::Iris}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 6, {V4L2_CID_FOCUS_ABSOLUTE, Conversion::None, V4L2_CID_FOCUS_AUTO, AutoMeaning::NonZero, OnSet::SwitchesToManual, 0}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 8, {V4L2_CID_PRIVACY, Conversion::None, kNoAuto, AutoMeaning::None}},
    {&PROPSETID_VIDCAP_CAMERACONTROL, 19, {V4L2_CID_EXPOSURE_AUTO_PRIORITY, Conversion::None, kNoAuto, AutoMeaning::None}},
};

constexpr int32_t kArcSecondsPerDegree = 3600;
// V4L2 exposure units (100 us) in one second.
constexpr double kExposureUnitsPerSecond = 10000.0;
// V4L2 iris units (f-stop / 100) in one KS unit (f-stop / 10).
constexpr int32_t kIrisUnitsPerKsUnit = 10;

// Limits a double to the int32_t range before the cast, since casting a value outside it is
// undefined. The negated comparisons also catch NaN, which comes out as the maximum.
int32_t Clamped(double value) {
    if (!(value < static_cast<double>(std::numeric_limits<int32_t>::max())))
        return std::numeric_limits<int32_t>::max();
    if (!(value > static_cast<double>(std::numeric_limits<int32_t>::min())))
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

}  // namespace

// The returned pointer refers to the static table, so it stays valid and must not be freed.
const StandardControl *FindStandardControl(REFGUID set, ULONG id) {
    for (const Row &row : kRows)
        if (row.id == id && *row.set == set) return &row.control;
    return nullptr;
}

int32_t ToKsValue(Conversion conversion, int32_t value) {
    switch (conversion) {
    case Conversion::None:
        return value;
    case Conversion::ArcSeconds:
        // 5400 arc-seconds read as 1 degree and -5400 as -1, so a part of a degree is lost on the
        // way back.
        return value / kArcSecondsPerDegree;  // truncates toward zero
    case Conversion::Exposure:
        // No exposure is shorter than one unit; a camera that reports less
        // reads as the shortest exposure rather than as log2(0).
        return static_cast<int32_t>(std::lround(std::log2(std::max(value, 1) / kExposureUnitsPerSecond)));
    // 284 reads as 28 and 285 as 29.
    case Conversion::Iris:
        // To the nearest tenth of an f-stop, halves away from zero.
        return Clamped(std::round(static_cast<double>(value) / kIrisUnitsPerKsUnit));
    }
    return value;
}

int32_t ToV4l2Value(Conversion conversion, int32_t value) {
    switch (conversion) {
    case Conversion::None:
        return value;
    case Conversion::ArcSeconds:
        // Multiplies as double, because an int32_t product would overflow from 596524 degrees on.
        return Clamped(static_cast<double>(value) * kArcSecondsPerDegree);
    case Conversion::Exposure:
        // Computes 10000 * 2^value. A value of -6 gives 156.25, sent as 156, which reads back as
        // -6. From -15 down the rounding gives 0, which is raised to the shortest exposure of 1;
        // from 18 up the result is clamped to the int32_t maximum.
        return std::max(1, Clamped(std::round(std::ldexp(kExposureUnitsPerSecond, value))));
    case Conversion::Iris:
        return Clamped(static_cast<double>(value) * kIrisUnitsPerKsUnit);
    }
    return value;
}

bool AutoIsOn(AutoMeaning meaning, int32_t value) {
    switch (meaning) {
    case AutoMeaning::None:
        return false;
    case AutoMeaning::NonZero:
        return value != 0;
    case AutoMeaning::ExposureTime:
        // V4L2_EXPOSURE_AUTO is 0, so a non-zero test would read full auto as manual. In aperture
        // priority the user fixes the iris and the camera picks the time; shutter priority is the
        // reverse and counts for the iris below.
        return value == V4L2_EXPOSURE_AUTO || value == V4L2_EXPOSURE_APERTURE_PRIORITY;
    case AutoMeaning::Iris:
        return value == V4L2_EXPOSURE_AUTO || value == V4L2_EXPOSURE_SHUTTER_PRIORITY;
    }
    return false;
}

}  // namespace zmra::platform
