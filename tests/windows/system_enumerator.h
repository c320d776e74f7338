// A fixture for tests through the system's own enumeration: the filters a
// test registers, and the DLL loaded by name for the length of the test.
#pragma once

#include "loaded_library.h"
#include "registered_filters.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace zmra::wintest {

// The path of one interface of a USB camera, as Windows names it.
inline std::wstring UsbPath(const std::wstring &identity) {
    return L"\\\\?\\usb#" + identity +
           L"#7&1b2c3d4e&0&0000#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global";
}

class SystemEnumeratorTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(library_.Loaded()); }

    int Add(const std::wstring &name, const std::wstring &path,
            FilterSpec::Open open = FilterSpec::Open::AsCamera) {
        return filters_.Add({name, path, open});
    }

    // zMRAEAWB_EnumDevice, expected to succeed; the cameras' logs start
    // afresh after it.
    int32_t Enumerate() {
        int32_t count = -1;
        EXPECT_EQ(library_->EnumDevice(&count), ZMRA_OK);
        for (int slot = 0; slot < sim::kServerSlots; ++slot)
            if (sim::SimCamera *camera = RegisteredFilters::Camera(slot)) camera->ClearLog();
        return count;
    }

    std::wstring Name(int32_t index) {
        wchar_t buffer[256] = {};
        EXPECT_EQ(library_->GetDevicename(index, buffer, 256), ZMRA_OK) << index;
        return buffer;
    }

    static sim::SimCamera &Camera(int slot) {
        sim::SimCamera *camera = RegisteredFilters::Camera(slot);
        if (camera == nullptr) throw std::runtime_error("slot opened no camera");
        return *camera;
    }

    // Requests a camera received since its log was cleared: extension-unit
    // requests and standard-property calls.
    static size_t Traffic(int slot) {
        sim::SimCamera *camera = RegisteredFilters::Camera(slot);
        if (camera == nullptr) return 0;
        size_t requests = 0;
        for (const sim::TrafficEvent &event : camera->Log()) {
            using Kind = sim::TrafficEvent::Kind;
            if (event.kind == Kind::KsProperty || event.kind == Kind::PropertyGet ||
                event.kind == Kind::PropertySet)
                ++requests;
        }
        return requests;
    }

    // Declared first, so that the library is unloaded before the
    // registrations and the server's cameras go.
    RegisteredFilters filters_;
    LoadedLibrary library_;
};

}  // namespace zmra::wintest
