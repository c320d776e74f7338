// The capture filter of one uvcvideo camera: an open V4L2 node answering
// the capture-filter contract of device_source.h.
//
// - KsProperty on the vendor extension unit becomes UVCIOC_CTRL_QUERY on
//   the unit found in the camera's descriptors: UVC_SET_CUR for a set,
//   UVC_GET_CUR for a get. The driver wants each control's own length, so
//   the first request on a selector asks UVC_GET_LEN and keeps the answer
//   while the node is open. A set sends the caller's bytes cut or
//   zero-padded to that length (a 36-byte flash tail goes out as 64 bytes;
//   the firmware goes by its command block); a get reads that length and
//   hands back as much as the caller asked for, zero-filled beyond what the
//   camera gave (a short reply that an older kernel answers with its count
//   included). The KS node id is the Windows topology node and plays no
//   part here.
// - IKsPropertySet Get becomes VIDIOC_G_CTRL on the control of
//   uvc_controls.h, with the flags word from its auto counterpart. Set
//   becomes VIDIOC_S_CTRL; for a control that uvcvideo locks while its
//   counterpart is automatic (exposure, white balance, focus, hue) it
//   becomes one VIDIOC_S_EXT_CTRLS that sets the counterpart to manual and
//   the value, when the camera has the counterpart (VIDIOC_QUERYCTRL, asked
//   once per counterpart while the node is open).
// - Requests it cannot map (another set, no topology flag, an unknown id, a
//   camera without the unit, a selector above 255) fail without an ioctl.
// - Failed ioctls answer ResultFromErrno(errno). One interrupted before the
//   driver sent anything (EINTR) is called again; nothing else is retried.
//   An extension-unit failure whose cause the HRESULT does not carry writes
//   one debug line that names it (DescribeDriverError; for a unit or
//   control that uvcvideo does not know, which of its rules the camera's
//   descriptors break). A standard control writes one for every refusal
//   but a control the driver lacks (ENOTTY, EINVAL), so that a host can
//   tell a missing property from a refused one.
// The filter owns the descriptor and closes it with its last reference.
#pragma once

#include "com_runtime.h"
#include "uvc_descriptors.h"

#include <cstdint>
#include <optional>
#include <string>

namespace zmra::platform {

// The vendor extension unit served: {C2B1CCAD-ABF6-48B8-8E37-32D4F3A3FEEC},
// the guidExtensionCode its descriptor carries.
extern const GUID kVendorExtensionUnit;

// A filter on descriptor `fd` (which it takes over) of device node
// `devnode` (named in its debug lines), whose extension unit is `unit`, if
// the camera has one; null when memory runs out (fd is closed).
IBaseFilter *CreateUvcFilter(int fd, const std::string &devnode, const std::optional<ExtensionUnit> &unit);

}  // namespace zmra::platform
