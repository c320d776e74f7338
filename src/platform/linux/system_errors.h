// What a failed system call means to the layers above: an HRESULT for the
// capture-filter operations, and words for people.
#pragma once

#include "com_runtime.h"

#include <string>

namespace zmra::platform {

// The HRESULT of a failed call that set `error` (an errno value): the
// Win32 error a Windows driver would give for it, as HRESULT_FROM_WIN32
// forms it, or E_FAIL. Always negative, and never 0x80070015 (the
// not-ready answer that a standard-property Set counts as done).
HRESULT ResultFromErrno(int error);

// Why device node `path` could not be opened, and what to do about it, as
// one line: "permission denied on /dev/video0: add the user to the video
// group".
std::string DescribeOpenFailure(const std::string &path, int error);

}  // namespace zmra::platform
