// zMRAEAWBCtrl.dll loaded by name, as a host loads it, with every function
// looked up under its exported name.
#pragma once

#include "library_exports.h"

#include <windows.h>

namespace zmra::wintest {

struct LibraryFunctions {
#define ZMRA_MEMBER(function, bytes) decltype(&zMRAEAWB_##function) function = nullptr;
    ZMRA_TEST_EXPORTS(ZMRA_MEMBER)
#undef ZMRA_MEMBER
};

class LoadedLibrary {
public:
    // Loads the DLL (LoadLibraryW("zMRAEAWBCtrl.dll"), found next to the
    // test) and resolves all 25 names; Loaded() tells whether both worked.
    LoadedLibrary();
    // Unloads it if Unload() has not.
    ~LoadedLibrary();
    LoadedLibrary(const LoadedLibrary &) = delete;
    LoadedLibrary &operator=(const LoadedLibrary &) = delete;

    bool Loaded() const { return module_ != nullptr && resolved_; }
    const LibraryFunctions *operator->() const { return &functions_; }

    // FreeLibrary: the DLL's unload runs now, on the calling thread.
    void Unload();

private:
    HMODULE module_ = nullptr;
    bool resolved_ = false;
    LibraryFunctions functions_;
};

}  // namespace zmra::wintest
