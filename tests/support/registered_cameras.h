// Simulated cameras listed in the platform layer's video input category, as
// the system device enumerator hands them out.
#pragma once

#include "platform/linux/device_registry.h"
#include "sim_camera.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zmra::test {

inline std::u16string Utf16(const std::string &ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// What the category lists for one device.
struct DeviceSpec {
    enum class Open { AsCamera, Fails, NoFactory };
    std::optional<std::string> friendlyName;
    std::optional<std::string> devicePath;
    Open open = Open::AsCamera;
    HRESULT openResult = E_FAIL;         // Open::Fails: what opening answers
    HRESULT propertyBagResult = S_OK;    // a failure makes BindToStorage fail
};

// Owns the listed devices and the camera behind each. Registration starts
// and ends with an empty category and no enumeration faults.
class RegisteredCameras {
public:
    struct Listed {
        sim::SimCamera *camera = nullptr;
        std::shared_ptr<int> opens = std::make_shared<int>(0);  // factory calls
    };

    RegisteredCameras() { Reset(); }
    ~RegisteredCameras() {
        Reset();
        for (Listed &listed : listed_) listed.camera->Release();
    }
    RegisteredCameras(const RegisteredCameras &) = delete;
    RegisteredCameras &operator=(const RegisteredCameras &) = delete;

    // Lists a device at the end of the category.
    Listed &Add(const DeviceSpec &spec) {
        Listed &listed = listed_.emplace_back();
        listed.camera = sim::SimCamera::Create();
        platform::VideoInputDevice device;
        if (spec.friendlyName) device.friendlyName = Utf16(*spec.friendlyName);
        if (spec.devicePath) device.devicePath = Utf16(*spec.devicePath);
        device.propertyBagResult = spec.propertyBagResult;
        sim::SimCamera *camera = listed.camera;
        std::shared_ptr<int> opens = listed.opens;
        switch (spec.open) {
        case DeviceSpec::Open::AsCamera:
            device.open = [camera, opens](IBaseFilter **filter) {
                ++*opens;
                camera->AddRef();
                *filter = camera;
                return S_OK;
            };
            break;
        case DeviceSpec::Open::Fails: {
            const HRESULT result = spec.openResult;
            device.open = [opens, result](IBaseFilter **) {
                ++*opens;
                return result;
            };
            break;
        }
        case DeviceSpec::Open::NoFactory:
            break;
        }
        platform::RegisterVideoInputDevice(std::move(device));
        return listed;
    }

    // Lists a camera that opens, with a USB interface path when `vidPid`
    // ("vid_xxxx&pid_xxxx") is given.
    Listed &Camera(const std::string &friendlyName, std::optional<std::string> vidPid = std::nullopt) {
        DeviceSpec spec;
        spec.friendlyName = friendlyName;
        if (vidPid) spec.devicePath = "\\\\?\\usb#" + *vidPid + "&mi_00#7&1b2c3d4e&0&0000#{65e8773d}\\global";
        return Add(spec);
    }

    Listed &operator[](size_t i) { return listed_[i]; }
    size_t size() const { return listed_.size(); }

    // Each camera is held by the test and, where `heldByTable` says so, once
    // more by the library.
    void ExpectReferences(const std::function<bool(size_t)> &heldByTable) const {
        for (size_t i = 0; i < listed_.size(); ++i)
            EXPECT_EQ(listed_[i].camera->RefCount(), heldByTable(i) ? 2u : 1u) << "listed device " << i;
    }
    void ExpectOnlyTestReferences() const {
        ExpectReferences([](size_t) { return false; });
    }

    static void Reset() {
        platform::ClearVideoInputDevices();
        platform::SetEnumerationFaults({});
    }

private:
    std::deque<Listed> listed_;  // stable addresses for the returned entries
};

}  // namespace zmra::test
