// The accelerometer readings that the camera firmware keeps in its
// register space.
#pragma once

#include <cstdint>

namespace zmra::controls {

// Reads the readings whose pointers are not null, in the order first,
// second, third; a null pointer skips its registers. 0, or -21 at the
// first failed read: readings stored before it stay stored, later ones
// are neither read nor written.
int32_t ReadAccelerometer(int32_t *first, int32_t *second, int32_t *third);

}  // namespace zmra::controls
