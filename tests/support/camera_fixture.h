// A loaded module state with one simulated camera in the device table,
// selected, as an enumeration and a selection would leave it. Tear-down
// unloads the module and checks that every reference came back.
#pragma once

#include "api/module_state.h"
#include "sim_camera.h"

#include <gtest/gtest.h>

#include <vector>

namespace zmra::test {

class CameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleLoad();
        camera_ = sim::SimCamera::Create();
        InstallSelected(camera_);
        camera_->ClearLog();  // the table's AddRef is not the test's traffic
    }

    void TearDown() override {
        ModuleUnload();
        // Only the test's own reference is left once the table is gone.
        EXPECT_EQ(camera_->RefCount(), 1u);
        camera_->Release();
    }

    // Puts `camera` into the table as entry 0 (the table takes a reference
    // of its own) and selects it.
    static void InstallSelected(sim::SimCamera *camera) {
        ModuleState &state = Module();
        EmptyDeviceTable(state.table);
        state.table.count = 1;
        state.table.names[0] = ZMRA_TEXT("Simulated camera");
        state.table.devices[0] = camera;
        camera->AddRef();
        state.Select(0);
    }

    // Puts `camera` into the table as entry `index`, with a reference of the
    // table's own; entries between stay null, as for cameras that failed to
    // open.
    static void AddToTable(int32_t index, sim::SimCamera *camera) {
        DeviceTable &table = Module().table;
        if (table.count <= index) table.count = index + 1;
        table.devices[index] = camera;
        camera->AddRef();
    }

    static void SelectNothing() { Module().Deselect(); }

    // What an export hands the layers below as the selected camera.
    static IBaseFilter *SelectedDevice() { return Module().selectedDevice; }

    sim::SimCamera &Camera() { return *camera_; }

    // What the camera holds beyond the test's reference and the table's.
    void ExpectBalanced() { EXPECT_EQ(camera_->RefCount(), 2u); }

    std::vector<sim::TrafficEvent> Requests() { return camera_->KsRequests(); }

private:
    sim::SimCamera *camera_ = nullptr;
};

}  // namespace zmra::test
