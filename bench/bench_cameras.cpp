/*
 * Sets up and tears down the simulated cameras the benchmarks run on. The constructor creates each
 * camera, registers it as a video input device, then has the library enumerate them and select the
 * first. It throws if the library finds any other number of devices.
 */
#include "bench_cameras.h"

#include "platform/linux/device_registry.h"
#include "zMRAEAWBCtrl.h"

#include <stdexcept>
#include <string>

namespace zmra::bench {

namespace {
std::u16string Text(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }
}  // namespace

BenchCameras::BenchCameras() {
    for (int i = 0; i < kCount; ++i) {
        sim::SimCamera *camera = sim::SimCamera::Create();
        if (camera == nullptr) throw std::bad_alloc();
        camera->SetLogging(false);
        cameras_.push_back(camera);
        platform::VideoInputDevice device;
        device.friendlyName = Text("zMRA Bench Camera #" + std::to_string(i + 1));
        device.devicePath = Text("\\\\?\\usb#vid_1d6b&pid_01" + std::to_string(10 + i) +
                                 "&mi_00#7&1b2c3d4e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
        // Each opener gets a reference of its own, so its Release does not use up the one held in
        // cameras_.
        device.open = [camera](IBaseFilter **filter) {
            camera->AddRef();
            *filter = camera;
            return S_OK;
        };
        deviceIds_.push_back(platform::RegisterVideoInputDevice(device));
    }
    int32_t count = 0;
    if (zMRAEAWB_EnumDevice(&count) != ZMRA_OK || count != kCount || zMRAEAWB_SelectDevice(0) != ZMRA_OK)
        throw std::runtime_error("the library does not list the benchmark cameras");
}

BenchCameras::~BenchCameras() {
    // Unregistering comes first, so the enumerator no longer offers a camera whose reference is
    // about to be dropped.
    for (int id : deviceIds_) platform::UnregisterVideoInputDevice(id);
    // The library's table keeps its references until it is unloaded.
    for (sim::SimCamera *camera : cameras_) camera->Release();
}

void BenchCameras::SetLogging(bool on) {
    for (sim::SimCamera *camera : cameras_) camera->SetLogging(on);
}

void BenchCameras::ClearLogs() {
    for (sim::SimCamera *camera : cameras_) camera->ClearLog();
}

}  // namespace zmra::bench
