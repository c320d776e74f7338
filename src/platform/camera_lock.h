// One lock per camera, shared by every process on the machine, held for
// the whole request sequence of one export: a register transfer's set and
// its get, a parameter window's select and read, a flash call's steps. The
// module lock keeps the threads of one process apart; this keeps processes
// apart (a daemon, the control panel and a user's own program on one
// camera), so that no process ever takes another's reply for its own.
//
//   Linux    an advisory flock on the camera's V4L2 node, through the
//            capture filter's own descriptor (linux/camera_node_lock.h);
//            the kernel drops it with the descriptor.
//   Windows  a named mutex derived from the camera's device path; a wait
//            that finds the mutex abandoned by a process that died holding
//            it counts as acquired.
// So a crashed holder never wedges the camera. A camera that has neither
// (the in-process simulated cameras, a device without a path) has no lock,
// and a lock the system will not give lets the call go ahead as before.
#pragma once

#include "platform/platform.h"

#include <cstddef>

namespace zmra {

class CameraLock {
public:
    CameraLock() = default;
    ~CameraLock() { Close(); }
    CameraLock(const CameraLock &) = delete;
    CameraLock &operator=(const CameraLock &) = delete;

    // The lock of the camera behind `filter` (borrowed: it must outlive this
    // lock's use), whose device path is `path` (`length` units, or null).
    void Open(IBaseFilter *filter, const WCHAR *path, size_t length);
    void Close();

    // Waits until this process holds the camera; true when Release is due.
    bool Acquire();
    void Release();

private:
    // Windows: the mutex handle; Linux: the capture filter.
    void *handle_ = nullptr;
};

// Holds one CameraLock from Take to the end of its scope.
class CameraLockHold {
public:
    CameraLockHold() = default;
    ~CameraLockHold() {
        if (held_ != nullptr) held_->Release();
    }
    CameraLockHold(const CameraLockHold &) = delete;
    CameraLockHold &operator=(const CameraLockHold &) = delete;

    void Take(CameraLock &lock) {
        if (held_ == nullptr && lock.Acquire()) held_ = &lock;
    }

private:
    CameraLock *held_ = nullptr;
};

}  // namespace zmra
