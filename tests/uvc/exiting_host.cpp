// A host that loads the library, enumerates and ends with exit() without
// unloading it, as interpreters do (Python's ctypes never unloads).
#include "zMRAEAWBCtrl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    auto enumerate = reinterpret_cast<int32_t (*)(int32_t *)>(dlsym(library, "zMRAEAWB_EnumDevice"));
    int32_t count = -1;
    if (enumerate == nullptr || enumerate(&count) != ZMRA_OK) return 4;
    std::printf("%d\n", static_cast<int>(count));
    std::exit(0);
}
