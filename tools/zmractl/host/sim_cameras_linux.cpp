// Simulated cameras on Linux: devices of the platform layer whose capture
// filter is a SimCamera. Every bind hands out the same camera, so what one
// command sets, the next one reads, across enumerations too.
#include "host/sim_cameras.h"

#include "service/failure.h"
#include "platform/linux/device_registry.h"
#include "sim_camera.h"
#include "sim_camera_names.h"

#include <string>
#include <vector>

namespace zmractl {

struct SimCameras::Registration {
    std::vector<zmra::sim::SimCamera *> cameras;  // one reference each
    std::vector<int> deviceIds;  // 0: unplugged
    int count = 0;
};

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

SimCameras::SimCameras(int count) : registration_(std::make_unique<Registration>()) {
    if (count < 1 || count > kMaxCount) {
        throw BadInput("--sim: between 1 and " + std::to_string(kMaxCount) + " cameras");
    }
    for (int index = 0; index < count; ++index) {
        zmra::sim::SimCamera *camera = zmra::sim::SimCamera::Create();
        registration_->cameras.push_back(camera);
        camera->SetLogging(false);  // nothing reads it, and a long run would grow it
        registration_->deviceIds.push_back(zmra::platform::RegisterVideoInputDevice(Device(camera, index, count)));
    }
    registration_->count = count;
}

int SimCameras::Count() const { return registration_->count; }

bool SimCameras::Unplug(int index) {
    int &id = registration_->deviceIds.at(static_cast<size_t>(index));
    if (id != 0) zmra::platform::UnregisterVideoInputDevice(id);
    id = 0;
    // A picture being taken ends as a real camera's does when it is pulled.
    registration_->cameras.at(static_cast<size_t>(index))->SetPictureFault(zmra::sim::SimCamera::PictureFault::Unplugged);
    return true;
}

bool SimCameras::Replug(int index) {
    Unplug(index);
    registration_->deviceIds.at(static_cast<size_t>(index)) = zmra::platform::RegisterVideoInputDevice(
        Device(registration_->cameras.at(static_cast<size_t>(index)), index, registration_->count));
    registration_->cameras.at(static_cast<size_t>(index))->SetPictureFault(zmra::sim::SimCamera::PictureFault::None);
    return true;
}

SimCameras::~SimCameras() {
    for (int id : registration_->deviceIds)
        if (id != 0) zmra::platform::UnregisterVideoInputDevice(id);
    for (zmra::sim::SimCamera *camera : registration_->cameras) camera->Release();
}

zmra::sim::SimCamera &SimCameras::Camera(int index) {
    return *registration_->cameras.at(static_cast<size_t>(index));
}

}  // namespace zmractl
