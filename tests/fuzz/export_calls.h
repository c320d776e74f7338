// One operation of a fuzz input (see fuzz_input.h for the layout).
#pragma once

#include "fuzz_input.h"
#include "fuzz_world.h"

namespace zmra::fuzz {

void RunOperation(InputReader &in, FuzzWorld &world);
// zMRAEAWB_EnumDevice, then zMRAEAWB_SelectDevice(0), both checked.
void EnumerateAndSelectFirst(FuzzWorld &world);

}  // namespace zmra::fuzz
