// zmractl --version: zmractl's own version, and the version of the library
// file it loads (which may be another release than zmractl's).
#pragma once

#include "cli/output.h"

#include <string>

namespace zmractl {

// The version zmractl was built as.
const char *ZmractlVersion();

// Prints
//   zmractl 1.0.0
//   zMRAEAWBCtrl 1.0.0 (/usr/lib/libzMRAEAWBCtrl.so.1)
// after loading the library at `libraryPath` (empty: the default place).
// Throws a LibraryUnavailable Failure when it cannot be loaded, after the
// first line.
int PrintVersions(const std::string &libraryPath, Output &output);

}  // namespace zmractl
