// Loading the library at run time, as a host does: dlopen and dlsym on
// Linux, LoadLibrary and GetProcAddress on Windows. Everything zmractl
// knows of the library passes through here.
#pragma once

#include "host/zmra_api.h"

#include <cstddef>
#include <memory>
#include <string>

namespace zmractl {

class LoadedLibrary {
public:
    virtual ~LoadedLibrary() = default;  // unloads the library

    // The export `name` whose arguments take `argumentBytes` bytes (what the
    // 32-bit Windows decoration needs), or null when the library lacks it.
    virtual void *Export(const char *name, int argumentBytes) = 0;

    // The file that was loaded, and the version that file carries ("1.0.0";
    // empty when it carries none): the DLL's version resource on Windows,
    // the library's version note on Linux. The export table has no version
    // function, so the file is where the version is.
    virtual std::string File() const = 0;
    virtual std::string FileVersion() const = 0;

    // Loads the library at `path`, or at DefaultLibraryPath() when `path`
    // is empty. On failure returns null and says why in `error`.
    static std::unique_ptr<LoadedLibrary> Load(const std::string &path, std::string &error);

    // Where zmractl looks for the library: next to its own executable (the
    // build tree, the Windows SDK), else where an installation puts it.
    static std::string DefaultLibraryPath();
};

// The environment variable that names the library, as --library does (the
// Python package reads the same one).
constexpr char kLibraryVariable[] = "ZMRA_LIBRARY";

// "cannot load the library: <error>", with how to name another.
std::string LibraryLoadFailure(const std::string &error);

// Resolves every export; the ones the library lacks stay null.
ZmraApi BindApi(LoadedLibrary &library);

// How many lines the library and its platform layer have written to the
// debug output in this process: a failed call that wrote one has said why
// it failed. Always 0 where zmractl does not see that output (on Windows it
// goes to the debugger).
size_t DebugLinesWritten();

}  // namespace zmractl
