#include "service/camera_changes.h"

#include "zMRAEAWBCtrl.h"

#include <algorithm>

namespace zmractl {
namespace {

bool Lists(const std::vector<ListedCamera> &cameras, const std::string &identity) {
    return std::any_of(cameras.begin(), cameras.end(),
                       [&](const ListedCamera &camera) { return camera.identity == identity; });
}

}  // namespace

std::vector<CameraChange> CompareListings(const std::vector<ListedCamera> &before,
                                          const std::vector<ListedCamera> &after) {
    std::vector<CameraChange> changes;
    for (const ListedCamera &camera : before)
        if (!Lists(after, camera.identity)) changes.push_back({CameraChange::Kind::Gone, camera});
    for (const ListedCamera &camera : after)
        if (!Lists(before, camera.identity)) changes.push_back({CameraChange::Kind::Arrived, camera});
    return changes;
}

bool SameDevices(const std::vector<ListedCamera> &cameras, const std::vector<SystemDevice> &devices) {
    // The library keeps at most ZMRA_MAX_DEVICES; a longer system listing
    // is compared over the part the library lists.
    if (devices.size() < cameras.size()) return false;
    if (devices.size() > cameras.size() && cameras.size() < static_cast<size_t>(ZMRA_MAX_DEVICES)) return false;
    for (size_t i = 0; i < cameras.size(); ++i)
        if (cameras[i].devicePath != devices[i].devicePath || cameras[i].serial != devices[i].serial ||
            cameras[i].port != devices[i].port)
            return false;
    return true;
}

}  // namespace zmractl
