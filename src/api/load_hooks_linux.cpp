// The shared library's load and unload hooks.
#include "api/module_state.h"

namespace {
__attribute__((constructor)) void OnLibraryLoad() { zmra::ModuleLoad(); }
__attribute__((destructor)) void OnLibraryUnload() { zmra::ModuleUnload(); }
}  // namespace
