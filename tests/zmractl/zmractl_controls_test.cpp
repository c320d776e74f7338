// The control table, discovery and settings documents as a front end other
// than the command line uses them: the shipped library loaded at run time,
// a simulated camera the test then reads.
#include "service/control_discovery.h"
#include "service/controls.h"
#include "service/failure.h"
#include "host/library_loader.h"
#include "service/settings_document.h"
#include "sim_camera.h"
#include "host/sim_cameras.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using nlohmann::json;
using namespace zmractl;

// Property set id of the DirectShow video proc amp properties, passed to the simulated camera to
// pick a property; index 0 in this set is brightness.
const GUID kProcAmpSet = {
    0xC6E13360u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
// Same layout for the camera control set, whose id differs from the one above only in the first
// field; index 3 is zoom.
const GUID kCameraControlSet = {
    0xC6E13370u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};

// Every test gets its own simulated camera and its own library load, so values changed by one test
// cannot reach the next. The camera is created before the library is loaded and enumerated, and
// goes away after it.
class ControlsTest : public ::testing::Test {
protected:
    void SetUp() override {
        sims_ = std::make_unique<SimCameras>(1);
        std::string error;
        library_ = LoadedLibrary::Load(ZMRA_LIBRARY_PATH, error);
        ASSERT_TRUE(library_) << error;
        api_ = BindApi(*library_);
        int32_t count = 0;
        ASSERT_EQ(api_.EnumDevice(&count), 0);
        ASSERT_EQ(api_.SelectDevice(0), 0);
    }
    void TearDown() override {
        // The library has to go first: references it still held would show up in the count below.
        // The single one left is the simulation's own, and Camera() needs sims_ alive to read it.
        library_.reset();
        EXPECT_EQ(Camera().RefCount(), 1u);
        sims_.reset();
    }
    zmra::sim::SimCamera &Camera() { return sims_->Camera(0); }
    ControlTarget Target() { return ControlTarget{api_, 0}; }

    std::unique_ptr<SimCameras> sims_;
    std::unique_ptr<LoadedLibrary> library_;
    ZmraApi api_;
};

// One write: the text as typed, the value expected back from the camera, and whether the outcome
// must report clamping. Rounding to a step the camera can hold is not clamping: exposure 20.84 ms
// is about 500.16 lines of 1/24 ms, so 500 lines or 20.833 ms is held with clamped false, while
// gain 31.4 ends at the limit of 31 with clamped true.
struct SetCase {
    const char *control;
    const char *typed;
    json held;
    bool clamped;
};

class ControlsSet : public ControlsTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(ControlsSet, ReportsWhatTheCameraHolds) {
    const Control &control = RequireControl(GetParam().control);
    const SetOutcome outcome =
        WriteControl(control, Target(), ParseControlValue(control, GetParam().typed));
    // Stops here when nothing was read back, since the next line dereferences the optional.
    ASSERT_TRUE(outcome.held);
    EXPECT_EQ(*outcome.held, GetParam().held);
    EXPECT_EQ(outcome.clamped, GetParam().clamped);
}

// The simulated camera: 24 MHz, 1000 counts a line, so 65535 lines are
// 2730.625 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, ControlsSet,
    ::testing::Values(SetCase{"gain", "2", 1.9375, false}, SetCase{"gain", "32", 31.0, true},
                      SetCase{"gain", "31.4", 31.0, true}, SetCase{"gain", "2.5", 2.5, false},
                      SetCase{"gain", "1.03", 1.0, false},
                      SetCase{"exposure", "1000000", 2730.625, true},
                      SetCase{"exposure", "20.84", 20.833334, false},
                      SetCase{"Color_Gain", "1:0.0078125:3.984375", json{1.0, 0.015625, 3.984375},
                              false},
                      SetCase{"GPIO-2", "0xa5", 165, false},
                      SetCase{"PU.Brightness", "-3", -3, false}),
    [](const ::testing::TestParamInfo<SetCase> &info) {
        std::string name = std::string(info.param.control) + "_" + info.param.typed;
        for (char &c : name) {
            // GoogleTest accepts only letters, digits and underscores in these names, so gain with
            // 31.4 becomes gain_31_4. The cast matters because isalnum is undefined for negative
            // char values. New rows must still differ after the replacement.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST_F(ControlsTest, SwitchesCannotBeReadBack) {
    const Control &ae = RequireControl("AE");
    const SetOutcome outcome = WriteControl(ae, Target(), ParseControlValue(ae, "ON"));
    // The write itself succeeds, but held stays empty, so a front end can only show the request,
    // normalised here from ON to on.
    EXPECT_FALSE(outcome.held);
    EXPECT_EQ(outcome.requested, "on");
}

TEST_F(ControlsTest, UnknownNamesSuggestTheClosest) {
    try {
        RequireControl("pu.brightnes");
        // Reached only if the lookup accepted the misspelt name.
        FAIL();
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.Status(), ExitStatus::BadInput);
        EXPECT_NE(std::string(failure.what()).find("did you mean 'pu.brightness'?"),
                  std::string::npos)
            << failure.what();
    }
}

TEST_F(ControlsTest, DiscoveryTellsMissingPropertiesFromValues) {
    // Must precede discovery, which reads the camera during the call. Contrast, from the same set,
    // still reads 32 below.
    Camera().RemoveStandardProperty(kProcAmpSet, 0);  // brightness
    const std::vector<ControlReading> readings = DiscoverControls(Target());
    auto find = [&](const std::string &name) {
        for (const ControlReading &reading : readings) {
            if (reading.control->name == name) return reading;
        }
        ADD_FAILURE() << name;
        return ControlReading{};
    };
    EXPECT_EQ(DescribeReading(find("pu.brightness")), "not supported by this camera");
    EXPECT_EQ(DescribeReading(find("pu.contrast")), "32");
    EXPECT_EQ(DescribeReading(find("ct.roll")), "not supported by this camera");
    EXPECT_EQ(DescribeReading(find("exposure")), "20 ms");
    EXPECT_EQ(DescribeReading(find("accel")), "12 -3 255");
    EXPECT_EQ(DescribeReading(find("gpio1")), "1 (0x01)");
    // The switch is still listed, marked as not readable, instead of being dropped.
    EXPECT_EQ(find("ae").control->readable, false);
    // A property the camera lacks is an expected result and does not count as a failed read.
    EXPECT_FALSE(AnyReadFailed(readings));
}

TEST_F(ControlsTest, SettingsRoundTripRestoresAChangedCamera) {
    const json saved = SaveSettings(Target(), 0);
    EXPECT_EQ(saved.at("schema"), 1);
    EXPECT_FALSE(saved.at("settings").contains("pu.gain")) << "the camera lacks it";
    // Discovery can read the accelerometer, but a reading is not a setting to restore.
    EXPECT_FALSE(saved.at("settings").contains("accel"));

    // These go straight through the library after the save, moving four values away from the saved
    // document so that a restore which did nothing would be caught.
    ASSERT_EQ(api_.SetGlobalGain(0, 5.0f), 0);
    ASSERT_EQ(api_.SetPUPropVal(0, 77), 0);
    ASSERT_EQ(api_.SetCTPropVal(3, 5), 0);
    ASSERT_EQ(api_.SetGPIOValue(2, 9), 0);

    // Goes through text, so writing and parsing the document are covered too.
    const SettingsDocument document = ParseSettings(saved.dump());
    const std::vector<AppliedSetting> applied = ApplySettings(document, Target());
    EXPECT_EQ(applied.size(), saved.at("settings").size());
    // Checked in the simulated camera itself, not through the library, so the values are known to
    // have reached the device.
    EXPECT_EQ(Camera().SensorRegister(0, 0x60, 0x00), 0x10);
    EXPECT_EQ(Camera().StandardProperty(kProcAmpSet, 0), 10);
    EXPECT_EQ(Camera().StandardProperty(kCameraControlSet, 3), 100);
    EXPECT_EQ(Camera().ControllerRegister(0xF019), 0);
    // Standard properties first, then the sensor values, GPIO last.
    EXPECT_EQ(applied.front().control->name, "pu.brightness");
    EXPECT_EQ(applied.back().control->name, "gpio2");
}

}  // namespace
