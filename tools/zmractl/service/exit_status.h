// zmractl's exit statuses. Each kind of failure has its own, so that a
// script can tell a typing mistake from a camera that did not answer.
#pragma once

namespace zmractl {

enum class ExitStatus : int {
    Ok = 0,
    CameraFailure = 1,  // the library returned a failure (a result code, a short flash count)
    BadInput =
        2,  // usage: unknown command, option or property; a bad value; an oversized flash file
    FileError = 3,           // a file could not be read or written
    LibraryUnavailable = 4,  // the library could not be loaded, or lacks an export
    NotInThisBuild = 5,      // the feature asked for was left out of this build of zmractl
    CameraGone = 6,          // the addressed camera is no longer listed (unplugged)
};

inline int ToInt(ExitStatus status) {
    return static_cast<int>(status);
}

}  // namespace zmractl
