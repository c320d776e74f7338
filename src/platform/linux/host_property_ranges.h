// The ranges of the standard video properties, as the host side reads them
// from the system: what IAMVideoProcAmp::GetRange and
// IAMCameraControl::GetRange tell a Windows host, and the library's exports
// never do. On Linux the camera's V4L2 node answers VIDIOC_QUERYCTRL (and
// VIDIOC_QUERYMENU for a menu) for the control that the property maps to
// (uvc_controls.h); values come in the property's own units.
//
// A plain C function, so that every host reaches it the same way: zmractl
// links this layer, and the Python package calls it through ctypes. It is
// exported by libzmra_platform for its own hosts, never by the library.
#pragma once

#include "com_runtime.h"

#include <cstddef>
#include <cstdint>

extern "C" {

// What the platform says of one property. `flags` holds the
// ZMRA_PROPERTY_FLAG_* bits below.
struct zmra_platform_property_range {
    int32_t minimum;
    int32_t maximum;
    int32_t step;
    int32_t default_value;
    uint32_t flags;
    uint32_t kind;  // ZMRA_PROPERTY_KIND_*
};

enum {
    ZMRA_PROPERTY_KIND_INTEGER = 0,
    ZMRA_PROPERTY_KIND_BOOLEAN = 1,
    ZMRA_PROPERTY_KIND_MENU = 2,
};

enum {
    ZMRA_PROPERTY_FLAG_READ_ONLY = 0x1,  // the camera takes no value
    ZMRA_PROPERTY_FLAG_INACTIVE = 0x2,   // another control (its auto mode) holds it now
    ZMRA_PROPERTY_FLAG_AUTO = 0x4,       // the property has an auto mode
};

// The answers of zmra_platform_query_property_range.
enum {
    ZMRA_PROPERTY_RANGE_OK = 0,
    ZMRA_PROPERTY_RANGE_UNKNOWN = 1,  // the platform or camera gives no range for it
    ZMRA_PROPERTY_RANGE_NO_NODE = -1, // the video node cannot be opened
};

// Fills `range` for property `id` of the processing-unit set (`set` 0) or
// the camera-terminal set (`set` 1) of the camera at `video_node`
// ("/dev/video0", as the host-side listing gives it). For a menu, `menu`
// receives its entries as "value\tname\n" lines (at most `menu_size` - 1
// bytes and a zero byte; it may be null when `menu_size` is 0).
ZMRA_PLATFORM_API int zmra_platform_query_property_range(const char *video_node, int set, uint32_t id,
                                                        struct zmra_platform_property_range *range,
                                                        char *menu, size_t menu_size);
}
