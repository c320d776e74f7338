#include "cli/camera_word.h"

#include "service/failure.h"

namespace zmractl {

const ListedCamera &OneCamera(const std::vector<ListedCamera> &cameras, const std::string &word,
                              int32_t index) {
    if (word.empty()) {
        for (const ListedCamera &camera : cameras)
            if (camera.index == index) return camera;
        std::string message = "no camera " + std::to_string(index) + "; " +
                              std::to_string(cameras.size()) +
                              (cameras.size() == 1 ? " camera" : " cameras") + " found";
        if (cameras.empty()) message += " (--sim gives a simulated one)";
        throw Failure(ExitStatus::CameraFailure, message);
    }
    const std::vector<const ListedCamera *> named = ResolveDevices(word, cameras);
    if (named.size() != 1) {
        throw BadInput("-d " + word + ": one camera at a time here; the cameras:\n" + Candidates(cameras));
    }
    return *named.front();
}

}  // namespace zmractl
