// A host that reads one GPIO pin over and over and counts the answers that
// are not the pin's value: run two of them on one camera, each on its own
// pin, and every wrong answer is the other process's reply.
//   gpio_reader_host LIBRARY PIN EXPECTED ROUNDS START_FILE
// Waits until START_FILE exists (so that both start together), then
// prints "wrong W failed F" and ends with 0.
#include "zMRAEAWBCtrl.h"

#include <dlfcn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

template <class F>
F *Export(void *library, const char *name) {
    return reinterpret_cast<F *>(dlsym(library, name));
}

void WaitForStart(const char *startFile) {
    for (int waited = 0; access(startFile, F_OK) != 0 && waited < 10000; ++waited)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 6) return 2;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 3;
    }
    const auto pin = static_cast<int32_t>(std::atoi(argv[2]));
    const auto expected = static_cast<uint8_t>(std::strtoul(argv[3], nullptr, 0));
    const int rounds = std::atoi(argv[4]);
    auto enumerate = Export<int32_t(int32_t *)>(library, "zMRAEAWB_EnumDevice");
    auto select = Export<int32_t(int32_t)>(library, "zMRAEAWB_SelectDevice");
    auto read = Export<int32_t(int32_t, uint8_t *)>(library, "zMRAEAWB_GetGPIOValue");
    int32_t count = 0;
    if (enumerate(&count) != ZMRA_OK || count < 1 || select(0) != ZMRA_OK) return 4;
    WaitForStart(argv[5]);
    int wrong = 0, failed = 0;
    for (int round = 0; round < rounds; ++round) {
        uint8_t value = 0;
        if (read(pin, &value) != ZMRA_OK) ++failed;
        else if (value != expected) ++wrong;
    }
    std::printf("wrong %d failed %d\n", wrong, failed);
    return 0;
}
