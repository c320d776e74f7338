// The uvcvideo device source (filled in below as it grows).
#include "device_source.h"

namespace zmra::platform {
namespace {
HRESULT ListUvcVideoCameras(DeviceList &) { return S_OK; }
}  // namespace

const DeviceSource kUvcVideoCameras = {"uvcvideo", ListUvcVideoCameras};

}  // namespace zmra::platform
