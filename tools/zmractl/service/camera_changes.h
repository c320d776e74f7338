// What came and went between two listings of the cameras, by identity: the
// one comparison behind keep, list --follow and the panel's event stream.
#pragma once

#include "host/system_listing.h"
#include "service/camera_identity.h"

#include <vector>

namespace zmractl {

struct CameraChange {
    enum class Kind { Arrived, Gone };
    Kind kind;
    ListedCamera camera;  // as the listing that has it lists it
};

// Removals first (in the old listing's order), then arrivals (in the new
// one's). A camera listed in both is no change, even at another index.
std::vector<CameraChange> CompareListings(const std::vector<ListedCamera> &before,
                                          const std::vector<ListedCamera> &after);

// Whether the system lists the same devices, in the same order, as the
// listing `cameras` came from: a wake-up that changed nothing need not
// enumerate again (which on Windows opens every camera anew).
bool SameDevices(const std::vector<ListedCamera> &cameras, const std::vector<SystemDevice> &devices);

}  // namespace zmractl
