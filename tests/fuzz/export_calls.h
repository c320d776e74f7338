// One operation of a fuzz input (see fuzz_input.h for the layout).
#pragma once

#include "fuzz_input.h"
#include "fuzz_world.h"

namespace zmra::fuzz {

void RunOperation(InputReader &in, FuzzWorld &world);

}  // namespace zmra::fuzz
