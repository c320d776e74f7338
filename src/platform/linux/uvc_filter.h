// The capture filter of one uvcvideo camera: an open V4L2 node answering
// the capture-filter contract of device_source.h.
//
// - KsProperty on the vendor extension unit becomes UVCIOC_CTRL_QUERY on
//   the unit found in the camera's descriptors: UVC_SET_CUR for a set,
//   UVC_GET_CUR for a get. The driver wants each control's own length, so
//   the first request on a selector asks UVC_GET_LEN and keeps the answer
//   while the node is open. A set sends the caller's bytes cut or
//   zero-padded to that length; a get reads that length and hands back as
//   much as the caller asked for, zero-filled beyond what the camera gave.
//   The KS node id is the Windows topology node and plays no part here.
// - IKsPropertySet Get/Set on the standard sets becomes VIDIOC_G_CTRL /
//   VIDIOC_S_CTRL on the control of uvc_controls.h.
// - Requests it cannot map (another set, no topology flag, an unknown id, a
//   camera without the unit, a selector above 255) fail without an ioctl.
// - Failed ioctls answer ResultFromErrno(errno); nothing is retried.
// The filter owns the descriptor and closes it with its last reference.
#pragma once

#include "com_runtime.h"

#include <cstdint>
#include <optional>

namespace zmra::platform {

// The vendor extension unit served: {C2B1CCAD-ABF6-48B8-8E37-32D4F3A3FEEC},
// the guidExtensionCode its descriptor carries.
extern const GUID kVendorExtensionUnit;

// A filter on descriptor `fd` (which it takes over) whose extension unit is
// `unit`, if the camera has one; null when memory runs out (fd is closed).
IBaseFilter *CreateUvcFilter(int fd, std::optional<uint8_t> unit);

// The node descriptor of a filter CreateUvcFilter made, for the camera lock
// (camera_node_lock.h); -1 for any other filter.
int UvcFilterDescriptor(IBaseFilter *filter);

}  // namespace zmra::platform
