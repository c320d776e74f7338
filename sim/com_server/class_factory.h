// The class object of one slot: creates simulated cameras for it.
#pragma once

#include "platform/platform.h"

namespace zmra::sim::server {

// The class object of `slot`, which lives as long as the server DLL.
IClassFactory *ClassFactoryFor(int slot);

}  // namespace zmra::sim::server
