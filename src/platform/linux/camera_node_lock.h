// The cross-process lock of a camera this layer opened: an advisory flock
// on the camera's V4L2 node, through the capture filter's own descriptor.
// Not part of COM; the library reaches it through platform/camera_lock.h.
//
// Every process that opens the node has its own open file, so an exclusive
// flock held on one waits out the others; the kernel drops it with the
// descriptor, so a process that dies holding it never wedges the camera.
// Filters that are not on a device node (the simulated cameras live inside
// one process) have nothing to lock: both calls then do nothing.
#pragma once

#include "com_runtime.h"

extern "C" {
// Whether `filter` is on a device node, and so has a camera to lock. It
// stays so for the filter's life: the library asks once, as it opens the
// camera's lock, and spends nothing on a filter without one afterwards.
ZMRA_PLATFORM_API bool CaptureFilterHasCameraNode(IBaseFilter *filter);
// Waits until this process holds the camera of `filter`. S_OK when it does,
// S_FALSE when the filter has no node, a failure when flock failed.
ZMRA_PLATFORM_API HRESULT LockCaptureFilterCamera(IBaseFilter *filter);
// Lets the camera of `filter` go.
ZMRA_PLATFORM_API void UnlockCaptureFilterCamera(IBaseFilter *filter);
}
