#include "service/camera_changes.h"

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

}  // namespace zmractl
