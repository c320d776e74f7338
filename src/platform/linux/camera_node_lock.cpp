/*
 * Looks up the filter's node descriptor on each call and applies flock to it, so no lock state is
 * kept here. A negative descriptor means there is no node: locking then answers S_FALSE and
 * unlocking does nothing.
 */
#include "camera_node_lock.h"

#include "system_errors.h"
#include "uvc_filter.h"

#include <sys/file.h>

#include <cerrno>

using zmra::platform::UvcFilterDescriptor;

extern "C" bool CaptureFilterHasCameraNode(IBaseFilter *filter) {
    return UvcFilterDescriptor(filter) >= 0;
}

extern "C" HRESULT LockCaptureFilterCamera(IBaseFilter *filter) {
    const int fd = UvcFilterDescriptor(filter);
    if (fd < 0) return S_FALSE;
    // A signal that interrupts the wait is not a reason to go ahead unlocked.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return zmra::platform::ResultFromErrno(errno);
    }
    return S_OK;
}

extern "C" void UnlockCaptureFilterCamera(IBaseFilter *filter) {
    const int fd = UvcFilterDescriptor(filter);
    if (fd >= 0) flock(fd, LOCK_UN);
}
