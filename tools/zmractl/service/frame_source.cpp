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

namespace {

std::vector<ListedCamera> SystemCameras() {
    const std::vector<SystemDevice> devices = ListSystemDevices();
    std::vector<std::string> names;
    for (const SystemDevice &device : devices) names.push_back(device.friendlyName);
    return JoinListing(names, devices);
}

}  // namespace

ListedCamera SystemCamera(const std::string &word) {
    const std::vector<ListedCamera> cameras = SystemCameras();
    const std::vector<const ListedCamera *> named = ResolveDevices(word, cameras);
    if (named.size() != 1) throw BadInput("'" + word + "' names " + std::to_string(named.size()) + " cameras; name one");
    return *named.front();
}

FrameStatus NewestFrame(FrameSource &source, Frame &frame, int timeoutMs) {
    bool got = false;
    for (;;) {
        Frame queued;
        const FrameStatus status = source.Next(queued, 0);
        if (status.problem == FrameProblem::Timeout) break;
        if (!status.ok()) return status;
        frame = std::move(queued);
        got = true;
    }
    if (got) return {};
    return source.Next(frame, timeoutMs);
}

ListedCamera SystemCamera(int32_t index) {
    const std::vector<ListedCamera> cameras = SystemCameras();
    if (index < 0 || static_cast<size_t>(index) >= cameras.size()) {
        throw BadInput("camera " + std::to_string(index) + ": no such camera; " + Candidates(cameras));
    }
    return cameras[static_cast<size_t>(index)];
}

}  // namespace zmractl
