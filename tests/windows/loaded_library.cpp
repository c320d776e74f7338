/*
 * Loads the DLL and fills the function table by expanding the export list into one lookup per
 * name; unloading clears both again.
 */
#include "loaded_library.h"

namespace zmra::wintest {

namespace {

template <typename Function>
bool Resolve(HMODULE module, const std::string &name, Function &function) {
    function = reinterpret_cast<Function>(reinterpret_cast<void *>(GetProcAddress(module, name.c_str())));
    return function != nullptr;
}

}  // namespace

LoadedLibrary::LoadedLibrary() : module_(LoadLibraryW(L"zMRAEAWBCtrl.dll")) {
    if (module_ == nullptr) return;
    resolved_ = true;
// The &= always evaluates the lookup, so one missing name marks the library as unresolved while
// the remaining pointers are still filled.
#define ZMRA_RESOLVE(function, bytes) \
    resolved_ &= Resolve(module_, ExportedName("zMRAEAWB_" #function, bytes), functions_.function);
    ZMRA_TEST_EXPORTS(ZMRA_RESOLVE)
#undef ZMRA_RESOLVE
}

LoadedLibrary::~LoadedLibrary() { Unload(); }

void LoadedLibrary::Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    // Null pointers replace addresses that pointed into the unloaded DLL.
    functions_ = LibraryFunctions();
}

}  // namespace zmra::wintest
