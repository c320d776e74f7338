/*
 * Turns a camera word into the listed cameras it names.
 */
#include "cli/camera_word.h"

#include "service/failure.h"

namespace zmractl {

std::vector<const ListedCamera *> NamedCameras(const std::vector<ListedCamera> &cameras,
                                               const std::string &word) {
    // Checked before the word is resolved, so an empty listing gives CameraFailure whatever the
    // word says.
    if (cameras.empty()) {
        throw Failure(ExitStatus::CameraFailure, "no cameras found (--sim gives a simulated one)");
    }
    return ResolveDevices(word, cameras);
}

}  // namespace zmractl
