// A host that loads the shipped library with dlopen, as ctypes and Python
// hosts do, enumerates the cameras it listed and returns from main with
// the library still loaded: the loader then runs the library's unload hook
// after the C runtime's exit handlers. Usage: dlopen_exit_host CAMERAS
// Exits 0 when every call answered as expected; what goes wrong at exit
// shows as a signal or a sanitizer report.
#include "platform/linux/device_registry.h"
#include "sim_camera.h"
#include "zMRAEAWBCtrl.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Each open hands out a camera of its own that the library's table then
// owns alone, as with a real capture filter.
void ListCamera() {
    zmra::platform::VideoInputDevice device;
    device.friendlyName = u"Exit Cam";
    device.open = [](IBaseFilter **filter) {
        *filter = zmra::sim::SimCamera::Create();
        return S_OK;
    };
    zmra::platform::RegisterVideoInputDevice(std::move(device));
}

template <class Function>
Function *Find(void *library, const char *name) {
    return reinterpret_cast<Function *>(dlsym(library, name));
}

}  // namespace

int main(int argc, char **argv) {
    const int cameras = argc > 1 ? std::atoi(argv[1]) : 0;
    for (int i = 0; i < cameras; ++i) ListCamera();

    void *library = dlopen(ZMRA_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    auto *enumerate = Find<int32_t(int32_t *)>(library, "zMRAEAWB_EnumDevice");
    auto *select = Find<int32_t(int32_t)>(library, "zMRAEAWB_SelectDevice");
    auto *enableAe = Find<int32_t()>(library, "zMRAEAWB_EnableAE");
    if (enumerate == nullptr || select == nullptr || enableAe == nullptr) return 3;

    int32_t count = -1;
    if (enumerate(&count) != ZMRA_OK || count != cameras) {
        std::fprintf(stderr, "enumerated %d of %d\n", count, cameras);
        return 4;
    }
    if (cameras > 0 && (select(cameras - 1) != ZMRA_OK || enableAe() != ZMRA_OK)) return 5;
    return 0;  // no dlclose: the table still holds its cameras
}
