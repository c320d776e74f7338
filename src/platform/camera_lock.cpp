// The camera lock on Linux: the platform layer's flock on the camera node.
#include "platform/camera_lock.h"

#include "platform/linux/camera_node_lock.h"

namespace zmra {

// A filter without a node (a simulated camera) gets no lock, so that its
// calls skip the lock altogether.
void CameraLock::Open(IBaseFilter *filter, const WCHAR *, size_t) {
    handle_ = filter != nullptr && CaptureFilterHasCameraNode(filter) ? filter : nullptr;
}

void CameraLock::Close() { handle_ = nullptr; }

bool CameraLock::Acquire() {
    return handle_ != nullptr &&
           LockCaptureFilterCamera(static_cast<IBaseFilter *>(handle_)) == S_OK;
}

void CameraLock::Release() {
    if (handle_ != nullptr) UnlockCaptureFilterCamera(static_cast<IBaseFilter *>(handle_));
}

}  // namespace zmra
