// Simulated cameras on Linux: devices of the platform layer whose capture
// filter is a SimCamera. Every bind hands out the same camera, so what one
// command sets, the next one reads, across enumerations too, until the
// camera is unplugged and plugged in as new. The system lists them in the
// order they were plugged in, as it lists the cameras of one hub.
#include "host/sim_cameras.h"

#include "service/failure.h"
#include "platform/linux/device_registry.h"
#include "sim_camera.h"
#include "sim_camera_names.h"
#include "sim_plugged.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace zmractl {

namespace {

zmra::platform::VideoInputDevice Device(zmra::sim::SimCamera *camera, int index, int count) {
    zmra::platform::VideoInputDevice device;
    device.friendlyName = zmra::sim::SimFriendlyName(index, count);
    device.devicePath = zmra::sim::SimDevicePath(index);
    device.open = [camera](IBaseFilter **filter) {
        camera->AddRef();
        *filter = camera;
        return S_OK;
    };
    return device;
}

}  // namespace

struct SimCameras::Registration {
    std::atomic<unsigned> changes{0};
    int count = 0;
    std::vector<zmra::sim::SimCamera *> cameras;  // one reference each
    std::mutex renewing;                          // a camera replaced, against Hold
    std::vector<int> deviceIds;                   // 0: unplugged

    bool Plugged(int index) const { return deviceIds.at(static_cast<size_t>(index)) != 0; }

    void Unregister(int index) {
        int &id = deviceIds.at(static_cast<size_t>(index));
        if (id != 0) zmra::platform::UnregisterVideoInputDevice(id);
        id = 0;
    }

    // At the end of the listing, as a camera plugged in last.
    void Register(int index) {
        Unregister(index);
        deviceIds.at(static_cast<size_t>(index)) = zmra::platform::RegisterVideoInputDevice(
            Device(cameras.at(static_cast<size_t>(index)), index, count));
    }

    // A camera that lost its power has lost what it held.
    void Renew(int index) {
        zmra::sim::SimCamera *&camera = cameras.at(static_cast<size_t>(index));
        zmra::sim::SimCamera *fresh = zmra::sim::SimCamera::Create();
        if (fresh == nullptr) throw Failure(ExitStatus::CameraFailure, "--sim: out of memory");
        fresh->SetLogging(false);  // nothing reads it, and a long run would grow it
        zmra::sim::SimCamera *old = fresh;
        {
            std::lock_guard<std::mutex> guard(renewing);
            std::swap(old, camera);
        }
        if (old != nullptr) old->Release();
    }
};

SimCameras::SimCameras(int count) : registration_(std::make_unique<Registration>()) {
    if (count < 1 || count > kMaxCount) {
        throw BadInput("--sim: between 1 and " + std::to_string(kMaxCount) + " cameras");
    }
    registration_->count = count;
    registration_->cameras.assign(static_cast<size_t>(count), nullptr);
    registration_->deviceIds.assign(static_cast<size_t>(count), 0);
    const std::vector<bool> plugged = zmra::sim::PluggedCameras(count);
    for (int index = 0; index < count; ++index) {
        registration_->Renew(index);
        if (plugged[static_cast<size_t>(index)]) registration_->Register(index);
    }
}

SimCameras::~SimCameras() {
    for (int index = 0; index < registration_->count; ++index) registration_->Unregister(index);
    for (zmra::sim::SimCamera *camera : registration_->cameras) camera->Release();
}

int SimCameras::Count() const { return registration_->count; }

unsigned SimCameras::Changes() const { return registration_->changes.load(); }

bool SimCameras::Plugged(int index) const { return registration_->Plugged(index); }

bool SimCameras::SetPlugged(int index, bool plugged) {
    if (Plugged(index) == plugged) return false;
    if (plugged) {
        registration_->Renew(index);
        registration_->Register(index);
    } else {
        registration_->Unregister(index);
        registration_->cameras.at(static_cast<size_t>(index))->SetPictureFault(zmra::sim::SimCamera::PictureFault::Unplugged);
    }
    ++registration_->changes;
    return true;
}

bool SimCameras::Unplug(int index) {
    registration_->Unregister(index);
    // A picture being taken ends as a real camera's does when it is pulled.
    registration_->cameras.at(static_cast<size_t>(index))->SetPictureFault(zmra::sim::SimCamera::PictureFault::Unplugged);
    ++registration_->changes;
    return true;
}

bool SimCameras::Replug(int index) {
    registration_->Register(index);
    registration_->cameras.at(static_cast<size_t>(index))->SetPictureFault(zmra::sim::SimCamera::PictureFault::None);
    ++registration_->changes;
    return true;
}

zmra::sim::SimCamera &SimCameras::Camera(int index) {
    return *registration_->cameras.at(static_cast<size_t>(index));
}

zmra::sim::SimCamera *SimCameras::Hold(int index) {
    std::lock_guard<std::mutex> guard(registration_->renewing);
    zmra::sim::SimCamera *camera = registration_->cameras.at(static_cast<size_t>(index));
    camera->AddRef();
    return camera;
}

}  // namespace zmractl
