// The simulated device source: ZMRA_SIM=N (1 to 10) lists N simulated
// cameras, so that any host (a script, a C program, CI) can run against
// cameras without writing C++. The variable is read at each enumeration.
// The cameras are made when first listed and live as long as the process,
// so a later enumeration finds them with the state they had. A value that
// is not a count from 1 to 10 lists no camera and says why on the debug
// output.
//
// ZMRA_SIM_PLUGGED (sim_plugged.h) unplugs and plugs cameras while the
// process runs: an unplugged camera is let go, and one plugged in again
// comes back with a camera's contents as new, as a real camera that lost
// power does.
#include "device_source.h"
#include "sim_camera.h"
#include "sim_camera_names.h"
#include "sim_plugged.h"

#include "host_listing.h"

#include <array>
#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace zmra::platform {
namespace {

constexpr char kVariable[] = "ZMRA_SIM";
constexpr int kMaxCameras = 10;
// The longest value quoted back in the message.
constexpr size_t kQuotedLength = 40;

// The cameras, one reference each, made on first use and given back when
// the process ends.
class ProcessCameras {
public:
    ProcessCameras() = default;
    ProcessCameras(const ProcessCameras &) = delete;
    ProcessCameras &operator=(const ProcessCameras &) = delete;
    ~ProcessCameras() {
        for (sim::SimCamera *camera : cameras_)
            if (camera != nullptr) camera->Release();
    }

    sim::SimCamera *Camera(int index) {
        sim::SimCamera *&camera = cameras_.at(static_cast<size_t>(index));
        if (camera == nullptr) {
            camera = sim::SimCamera::Create();
            // Nothing reads their traffic logs, and a host may run for days.
            if (camera != nullptr) camera->SetLogging(false);
        }
        return camera;
    }

    // The camera was unplugged: the next one in its place starts afresh.
    void Unplug(int index) {
        sim::SimCamera *&camera = cameras_.at(static_cast<size_t>(index));
        if (camera != nullptr) camera->Release();
        camera = nullptr;
    }

private:
    std::array<sim::SimCamera *, kMaxCameras> cameras_{};
};

ProcessCameras &Cameras() {
    static ProcessCameras cameras;
    return cameras;
}

// A host's own count (zmra_platform_simulate_cameras); -1: ZMRA_SIM decides.
std::atomic<int> &HostCount() {
    static std::atomic<int> count{-1};
    return count;
}

// A whole decimal count from 1 to 10, or nothing.
int ParseCount(const std::string &text) {
    if (text.empty() || text.size() > 2) return 0;
    int count = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        count = count * 10 + (c - '0');
    }
    return count >= 1 && count <= kMaxCameras ? count : 0;
}

void ReportBadValue(const std::string &text) {
    std::u16string message = u"ZMRA_SIM: '";
    for (size_t i = 0; i < text.size() && i < kQuotedLength; ++i)
        message += static_cast<char16_t>(static_cast<unsigned char>(text[i]));
    if (text.size() > kQuotedLength) message += u"...";
    message += u"' is not a number of simulated cameras from 1 to 10; no simulated camera is listed\n";
    OutputDebugStringW(message.c_str());
}

// The count to list: the host's own, else ZMRA_SIM's (0: none).
int RequestedCount() {
    const int host = HostCount().load();
    if (host >= 0) return host;
    const char *value = std::getenv(kVariable);
    if (value == nullptr) return 0;
    const std::string text(value);
    const int count = ParseCount(text);
    if (count == 0) ReportBadValue(text);
    return count;
}

HRESULT ListSimulatedCameras(DeviceList &devices) {
    const int count = RequestedCount();
    const std::vector<bool> plugged = sim::PluggedCameras(count);
    for (int index = 0; index < count; ++index) {
        if (!plugged[static_cast<size_t>(index)]) {
            Cameras().Unplug(index);
            continue;
        }
        sim::SimCamera *camera = Cameras().Camera(index);
        VideoInputDevice device;
        device.friendlyName = sim::SimFriendlyName(index, count);
        device.devicePath = sim::SimDevicePath(index);
        // Without memory for the camera the entry stays, unopened.
        if (camera != nullptr)
            device.open = [camera](IBaseFilter **filter) {
                camera->AddRef();
                *filter = camera;
                return S_OK;
            };
        devices.push_back(std::make_shared<const VideoInputDevice>(std::move(device)));
    }
    return S_OK;
}

}  // namespace

bool SimulatedCamerasRequested() {
    const int host = HostCount().load();
    if (host >= 0) return host > 0;
    const char *value = std::getenv(kVariable);
    return value != nullptr && value[0] != '\0';
}

const DeviceSource kSimulatedCameras = {"simulated", ListSimulatedCameras};

}  // namespace zmra::platform

extern "C" int zmra_platform_simulate_cameras(int count) {
    if (count < -1 || count > zmra::platform::kMaxCameras) return -1;
    zmra::platform::HostCount().store(count);
    return 0;
}
