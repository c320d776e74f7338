// The shared library's load and unload hooks. An object with static
// storage rather than constructor/destructor functions: its destructor is
// registered after the module state's, so it runs first both when the
// library is unloaded and when the process exits with the library still
// loaded (as interpreters' hosts do), and the unload always finds the
// device table alive.
#include "api/module_state.h"

namespace {
struct LoadedModule {
    LoadedModule() { zmra::ModuleLoad(); }
    ~LoadedModule() { zmra::ModuleUnload(); }
    LoadedModule(const LoadedModule &) = delete;
    LoadedModule &operator=(const LoadedModule &) = delete;
};
const LoadedModule loadedModule;
}  // namespace
