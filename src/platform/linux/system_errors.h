// What a failed system call means to the layers above: an HRESULT for the
// capture-filter operations, and words for people; and the two calls that
// a signal may interrupt before they did anything, retried as V4L2
// programs retry them.
#pragma once

#include "com_runtime.h"

#include <string>

namespace zmra::platform {

// ioctl(2) and open(2), called again while they fail with EINTR (the call
// was interrupted before the driver sent anything), up to a bound so that a
// storm of signals cannot hold the caller for ever. Results and errno as
// the calls themselves give them.
int IoctlRetryingInterrupts(int fd, unsigned long request, void *argument);
int OpenRetryingInterrupts(const char *path, int flags);

// The HRESULT of a failed call that set `error` (an errno value): the
// Win32 error a Windows driver would give for it, as HRESULT_FROM_WIN32
// forms it, or E_FAIL. Always negative, and never 0x80070015 (the
// not-ready answer that a standard-property Set counts as done).
HRESULT ResultFromErrno(int error);

// The cause of a failed driver request that its HRESULT does not carry, in
// words ("the control is locked: ... (EACCES)"), or empty when the HRESULT
// says it all (EIO, EPIPE, ENODEV and the like). These are uvcvideo's
// answers: the UVC request error codes it reads after a stall (Wrong state,
// Power, Out of range), a request that the control's GET_INFO does not
// allow, a size other than the control's length, a control locked by its
// automatic companion.
std::string DescribeDriverError(int error);

// Why device node `path` could not be opened, and what to do about it, as
// one line: "permission denied on /dev/video0: add the user to the video
// group".
std::string DescribeOpenFailure(const std::string &path, int error);

}  // namespace zmra::platform
