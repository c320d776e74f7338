// The cameras that a command's own `-d CAM` (or else the run's --device)
// names, in the camera service's listing, for commands that choose their
// cameras themselves (profile).
#pragma once

#include "service/camera_identity.h"

#include <string>
#include <vector>

namespace zmractl {

// `word` as ResolveDevices reads it ("all" is every camera). A BadInput
// Failure for a word that names none; a CameraFailure when no camera is
// listed at all.
std::vector<const ListedCamera *> NamedCameras(const std::vector<ListedCamera> &cameras,
                                               const std::string &word);

}  // namespace zmractl
