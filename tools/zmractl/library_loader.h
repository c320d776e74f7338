// Loading the library at run time, as a host does: dlopen and dlsym on
// Linux, LoadLibrary and GetProcAddress on Windows. Everything zmractl
// knows of the library passes through here.
#pragma once

#include "zmra_api.h"

#include <memory>
#include <string>

namespace zmractl {

class LoadedLibrary {
public:
    virtual ~LoadedLibrary() = default;  // unloads the library

    // The export `name` whose arguments take `argumentBytes` bytes (what the
    // 32-bit Windows decoration needs), or null when the library lacks it.
    virtual void *Export(const char *name, int argumentBytes) = 0;

    // Loads the library at `path`, or at DefaultLibraryPath() when `path`
    // is empty. On failure returns null and says why in `error`.
    static std::unique_ptr<LoadedLibrary> Load(const std::string &path, std::string &error);

    // Where zmractl looks for the library: next to its own executable.
    static std::string DefaultLibraryPath();
};

// Resolves every export; the ones the library lacks stay null.
ZmraApi BindApi(LoadedLibrary &library);

}  // namespace zmractl
