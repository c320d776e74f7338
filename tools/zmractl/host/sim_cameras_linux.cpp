// Simulated cameras on Linux: devices of the platform layer whose capture
// filter is a SimCamera. Every bind hands out the same camera, so what one
// command sets, the next one reads, across enumerations too, until the
// camera is unplugged.
#include "host/sim_cameras.h"

#include "service/failure.h"
#include "platform/linux/device_registry.h"
#include "sim_camera.h"
#include "sim_camera_names.h"
#include "sim_plugged.h"

#include <string>
#include <vector>

namespace zmractl {

struct SimCameras::Registration {
    int count = 0;
    std::vector<zmra::sim::SimCamera *> cameras;  // one reference each
    std::vector<bool> plugged;
    std::vector<int> deviceIds;  // of the plugged cameras, in their order

    void Unregister() {
        for (int id : deviceIds) zmra::platform::UnregisterVideoInputDevice(id);
        deviceIds.clear();
    }

    // The plugged cameras, in their numbers' order, as a system lists the
    // cameras of one hub.
    void Register() {
        Unregister();
        for (int index = 0; index < count; ++index) {
            if (!plugged[static_cast<size_t>(index)]) continue;
            zmra::sim::SimCamera *camera = cameras[static_cast<size_t>(index)];
            zmra::platform::VideoInputDevice device;
            device.friendlyName = zmra::sim::SimFriendlyName(index, count);
            device.devicePath = zmra::sim::SimDevicePath(index);
            device.open = [camera](IBaseFilter **filter) {
                camera->AddRef();
                *filter = camera;
                return S_OK;
            };
            deviceIds.push_back(zmra::platform::RegisterVideoInputDevice(device));
        }
    }

    // A camera unplugged and plugged in again has lost what it held.
    void Renew(int index) {
        zmra::sim::SimCamera *&camera = cameras[static_cast<size_t>(index)];
        zmra::sim::SimCamera *fresh = zmra::sim::SimCamera::Create();
        if (fresh == nullptr) throw Failure(ExitStatus::CameraFailure, "--sim: out of memory");
        fresh->SetLogging(false);  // nothing reads it, and a long run would grow it
        if (camera != nullptr) camera->Release();
        camera = fresh;
    }
};

SimCameras::SimCameras(int count) : registration_(std::make_unique<Registration>()) {
    if (count < 1 || count > kMaxCount) {
        throw BadInput("--sim: between 1 and " + std::to_string(kMaxCount) + " cameras");
    }
    registration_->count = count;
    registration_->cameras.assign(static_cast<size_t>(count), nullptr);
    for (int index = 0; index < count; ++index) registration_->Renew(index);
    registration_->plugged = zmra::sim::PluggedCameras(count);
    registration_->Register();
}

SimCameras::~SimCameras() {
    registration_->Unregister();
    for (zmra::sim::SimCamera *camera : registration_->cameras) camera->Release();
}

int SimCameras::Count() const { return registration_->count; }

bool SimCameras::Plugged(int index) const {
    return registration_->plugged.at(static_cast<size_t>(index));
}

bool SimCameras::SetPlugged(int index, bool plugged) {
    if (Plugged(index) == plugged) return false;
    if (plugged) registration_->Renew(index);
    registration_->plugged[static_cast<size_t>(index)] = plugged;
    registration_->Register();
    return true;
}

bool SimCameras::SyncWithPluggedFile() {
    if (zmra::sim::PluggedFile().empty()) return false;
    const std::vector<bool> wanted = zmra::sim::PluggedCameras(registration_->count);
    bool changed = false;
    for (int index = 0; index < registration_->count; ++index)
        changed = SetPlugged(index, wanted[static_cast<size_t>(index)]) || changed;
    return changed;
}

zmra::sim::SimCamera &SimCameras::Camera(int index) {
    return *registration_->cameras.at(static_cast<size_t>(index));
}

}  // namespace zmractl
