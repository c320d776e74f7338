#include "service/camera_changes.h"

#include "zMRAEAWBCtrl.h"

#include <algorithm>

namespace zmractl {
namespace {

// The same camera as listed before: its identity, and what the system says
// of it. A listing taken while the system was still making a device can
// show it half made (no device path yet, so a shorter name); once it is
// whole it counts as a new arrival, so that its right name is shown and a
// profile applied to the half-made one is applied again.
bool Lists(const std::vector<ListedCamera> &cameras, const ListedCamera &wanted) {
    return std::any_of(cameras.begin(), cameras.end(), [&](const ListedCamera &camera) {
        return camera.identity == wanted.identity && camera.name == wanted.name &&
               camera.devicePath == wanted.devicePath;
    });
}

}  // namespace

std::vector<CameraChange> CompareListings(const std::vector<ListedCamera> &before,
                                          const std::vector<ListedCamera> &after) {
    std::vector<CameraChange> changes;
    for (const ListedCamera &camera : before)
        if (!Lists(after, camera)) changes.push_back({CameraChange::Kind::Gone, camera});
    for (const ListedCamera &camera : after)
        if (!Lists(before, camera)) changes.push_back({CameraChange::Kind::Arrived, camera});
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
