// What a camera holds when it leaves the factory.
#pragma once

#include "sim_flash.h"
#include "sim_properties.h"
#include "sim_register_files.h"

namespace zmra::sim {

void LoadDefaultContents(RegisterFiles &registers, FlashDevice &flash,
                         StandardProperties &properties);

}  // namespace zmra::sim
