// libFuzzer target: a loaded library, 0 to 12 listed devices, and a
// sequence of export calls, faults, re-enumerations and hot-plugs chosen by
// the input. Each call is checked as it returns (export_calls.cpp); at the
// end the library is unloaded and every reference must have come back.
#include "export_calls.h"
#include "fuzz_input.h"
#include "fuzz_world.h"

#include <cstddef>
#include <cstdint>

namespace {
constexpr int kMaxOperations = 96;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using namespace zmra::fuzz;
    InputReader in(data, size);
    FuzzWorld world;
    const uint8_t setup = in.Byte();
    const uint8_t devices = (setup & kDeviceCountBits) % (kMaxListed + 1);
    for (uint8_t i = 0; i < devices; ++i) world.Plug(in.Byte());
    if (setup & kStartSelected) EnumerateAndSelectFirst(world);
    for (int op = 0; op < kMaxOperations && !in.Exhausted(); ++op) RunOperation(in, world);
    world.UnloadAndCheck();
    return 0;
}
