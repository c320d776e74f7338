// The one camera that a command given `-d CAM` (or the run's --device
// index) addresses, in the camera service's listing.
#pragma once

#include "service/camera_identity.h"

#include <cstdint>
#include <string>
#include <vector>

namespace zmractl {

// `word` as ResolveDevices reads it; an empty word is the camera at
// `index`. A BadInput Failure for "all" or a word that names several, a
// CameraFailure when nothing is at `index`.
const ListedCamera &OneCamera(const std::vector<ListedCamera> &cameras, const std::string &word,
                              int32_t index);

}  // namespace zmractl
