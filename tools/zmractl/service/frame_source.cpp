#include "service/frame_source.h"

#include "host/system_listing.h"
#include "service/failure.h"

namespace zmractl {

const char *FrameProblemWord(FrameProblem problem) {
    switch (problem) {
        case FrameProblem::None: return "";
        case FrameProblem::Busy: return "busy";
        case FrameProblem::Gone: return "gone";
        case FrameProblem::NoFormat: return "no format";
        case FrameProblem::Timeout: return "timeout";
        case FrameProblem::Failed: return "failed";
        case FrameProblem::NotAvailable: return "not available";
    }
    return "failed";
}

ListedCamera SystemCamera(int32_t index) {
    const std::vector<SystemDevice> devices = ListSystemDevices();
    std::vector<std::string> names;
    for (const SystemDevice &device : devices) names.push_back(device.friendlyName);
    const std::vector<ListedCamera> cameras = JoinListing(names, devices);
    if (index < 0 || static_cast<size_t>(index) >= cameras.size()) {
        throw BadInput("camera " + std::to_string(index) + ": no such camera; " + Candidates(cameras));
    }
    return cameras[static_cast<size_t>(index)];
}

}  // namespace zmractl
