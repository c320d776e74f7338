#include "cli/follow_cameras.h"

#include "cli/stop_signals.h"
#include "host/device_monitor.h"
#include "host/sim_cameras.h"
#include "service/camera_changes.h"
#include "service/camera_service.h"
#include "cli/session.h"

namespace zmractl {
namespace {

constexpr auto kIdleWait = std::chrono::hours(1);

void Report(Session &session, const CameraChange &change) {
    const bool arrived = change.kind == CameraChange::Kind::Arrived;
    const ListedCamera &camera = change.camera;
    session.Out().Result({{"command", "list"},
                          {"change", arrived ? "added" : "removed"},
                          {"device", camera.identity},
                          {"name", camera.name},
                          {"index", arrived ? nlohmann::json(camera.index) : nlohmann::json()}},
                         std::string(arrived ? "+ " : "- ") + camera.identity + "  " + camera.name);
}

}  // namespace

void FollowPluggedFile(Session &session) {
    if (session.Sim() != nullptr) session.Sim()->SyncWithPluggedFile();
}

void FollowCameras(Session &session) {
    CameraService &service = session.Service();
    std::unique_ptr<DeviceMonitor> monitor = StartDeviceMonitor();
    StopOnSignals stop(*monitor);
    std::vector<ListedCamera> listed = service.Cameras();  // as the list printed them
    // A camera that came or went before the monitor listened is found by
    // listing once more now; any later one, the monitor tells.
    bool look = true;
    for (;;) {
        if (!look) {
            const DeviceMonitor::Event event = monitor->Wait(kIdleWait);
            if (event == DeviceMonitor::Event::Stopped) return;
            if (event == DeviceMonitor::Event::TimedOut) continue;
        }
        look = false;
        FollowPluggedFile(session);
        std::vector<ListedCamera> now;
        try {
            now = service.Rescan();
        } catch (const Failure &failure) {
            // A listing that failed once may work at the next change.
            session.Out().Note(std::string("list: ") + failure.what());
            continue;
        }
        for (const CameraChange &change : CompareListings(listed, now)) Report(session, change);
        listed = std::move(now);
    }
}

}  // namespace zmractl
