// The module state: selection, sensor type and the answers with no camera.
#include "support/camera_fixture.h"
#include "zMRAEAWBCtrl.h"

using namespace zmra;
using namespace zmra::test;

namespace {

// Loads and unloads the module around each test without putting a camera in the table, so these
// tests see the bare initial state.
class ModuleStateTest : public ::testing::Test {
protected:
    void SetUp() override { ModuleLoad(); }
    void TearDown() override { ModuleUnload(); }
};

TEST_F(ModuleStateTest, LoadStartsEmpty) {
    EXPECT_EQ(Module().table.count, 0);
    EXPECT_EQ(Module().selectedDevice, nullptr);
    EXPECT_EQ(Module().sensorType, 0);
    // With an empty table even index 0 is out of range.
    EXPECT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_ERR_BAD_INDEX);
}

// Any number is accepted and kept as given, so code that uses the type has to deal with
// unsupported ones itself.
TEST_F(ModuleStateTest, SensorTypeIsStoredUnchecked) {
    for (int32_t type : {1, 7, -3, 0}) {
        EXPECT_EQ(zMRAEAWB_SetSensorType(type), ZMRA_OK);
        EXPECT_EQ(Module().sensorType, type);
    }
}

class SelectionTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        second_ = sim::SimCamera::Create();
        AddToTable(2, second_);  // entry 1: a camera that failed to open
        second_->ClearLog();
    }
    // The base teardown must come first: it drops the table's reference, leaving the one from
    // Create, which is then released here.
    void TearDown() override {
        CameraTest::TearDown();
        EXPECT_EQ(second_->RefCount(), 1u);
        second_->Release();
    }
    sim::SimCamera *second_ = nullptr;
};

TEST_F(SelectionTest, OutOfRangeIndexKeepsEarlierSelection) {
    ASSERT_EQ(zMRAEAWB_SelectDevice(2), ZMRA_OK);
    EXPECT_EQ(Module().selectedDevice, second_);
    // The table has three entries, so 3 is the first index past its end.
    for (int32_t index : {3, -1, 10, INT32_MIN}) {
        EXPECT_EQ(zMRAEAWB_SelectDevice(index), ZMRA_ERR_BAD_INDEX);
        EXPECT_EQ(Module().selectedDevice, second_);
    }
    // One reference belongs to this fixture and one to the table; a third would mean that the
    // selection holds its own.
    EXPECT_EQ(second_->RefCount(), 2u) << "selection takes no reference";
}

// An entry without a device is still a valid index, so selecting it succeeds and the failure
// appears with the first command. The empty logs show that no other camera is used in its place.
TEST_F(SelectionTest, UnopenedCameraSelectsAndAnswersAsNoCamera) {
    ASSERT_EQ(zMRAEAWB_SelectDevice(1), ZMRA_OK);
    EXPECT_EQ(Module().selectedDevice, nullptr);
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_ERR_WRITE);
    EXPECT_TRUE(Camera().Log().empty());
    EXPECT_TRUE(second_->Log().empty());
}

// One reference remains on each camera, the one the test side holds. Loading again also gives the
// teardown a loaded module to unload.
TEST_F(SelectionTest, UnloadReleasesEveryOwnedReference) {
    ModuleUnload();
    EXPECT_EQ(Camera().RefCount(), 1u);
    EXPECT_EQ(second_->RefCount(), 1u);
    // The state is gone with the unload; the next load starts empty.
    ModuleLoad();
    EXPECT_EQ(Module().table.count, 0);
    EXPECT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_ERR_BAD_INDEX);
}

}  // namespace
