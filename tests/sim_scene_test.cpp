// The simulated camera's pictures and the firmware's own work: brightness
// and colour follow the registers the library writes, AE and AWB move those
// registers only while frames are rendered, and the accelerometer drifts
// and tilts, all the same under the same seed.
#include "sim_live_firmware.h"
#include "sim_scene.h"
#include "support/camera_fixture.h"
#include "zMRAEAWBCtrl.h"

#include <cmath>

using namespace zmra;
using namespace zmra::test;

namespace {

// One of the two sizes RenderFrame accepts, so a test that doesn't care about size can rely on
// Render's defaults.
constexpr int kWidth = 640;
constexpr int kHeight = 480;

// Statistics and clipped share are computed from the very bytes in rgb, so the three always
// describe the same frame.
struct Picture {
    std::vector<uint8_t> rgb;
    sim::FrameStatistics statistics;
    double clipped = 0;  // share of channel values at full scale
};

// Each call renders a new frame, so it also gives the firmware's loops a chance to move registers
// and lets the scene advance. A test that wants two readings of one frame must keep the Picture. A
// refused size is recorded as a failure, but the test goes on.
Picture Render(sim::SimCamera &camera, int width = kWidth, int height = kHeight) {
    Picture picture;
    EXPECT_TRUE(camera.RenderFrame(width, height, picture.rgb));
    picture.statistics = sim::MeasureFrame(picture.rgb, width, height);
    size_t full = 0;
    for (uint8_t value : picture.rgb) full += value == 255;
    // Counted over channel values, not pixels: a 640 x 480 frame has 921600 of them, so a share of
    // 0.5 means 460800 values at 255. An empty buffer gives 0 instead of a division by zero.
    picture.clipped = picture.rgb.empty() ? 0 : double(full) / picture.rgb.size();
    return picture;
}

std::array<int32_t, 3> Accelerometer() {
    std::array<int32_t, 3> values{};
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(&values[0], &values[1], &values[2]), ZMRA_OK);
    return values;
}

// Reads the time back through the library, so it shows what the registers hold now, including
// anything auto exposure has written since the last set.
float Exposure() {
    float ms = 0;
    EXPECT_EQ(zMRAEAWB_GetExposureTime(0, &ms), ZMRA_OK);
    return ms;
}

// Fixture for cases that need the exposure and colour registers to stay where the test puts them.
// Cases about the power-on state use CameraTest directly, because the calls in this SetUp would
// already change it.
class SceneTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        // Most cases look at one setting at a time, with the loops still.
        ASSERT_EQ(zMRAEAWB_DisableAE(), ZMRA_OK);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no case runs with a
        // loop still moving the registers.
        ASSERT_EQ(zMRAEAWB_DisableAWB(), ZMRA_OK);
    }
};

TEST_F(SceneTest, OffersTwoSizesAndRefusesOthers) {
    std::vector<uint8_t> rgb;
    EXPECT_TRUE(Camera().RenderFrame(640, 480, rgb));
    EXPECT_EQ(rgb.size(), 640u * 480 * 3);
    EXPECT_TRUE(Camera().RenderFrame(1280, 720, rgb));
    EXPECT_EQ(rgb.size(), 1280u * 720 * 3);
    std::vector<uint8_t> untouched = {1, 2, 3};
    // A refused size must leave the caller's buffer alone and must not count as a frame: of the
    // four calls here, two are counted.
    EXPECT_FALSE(Camera().RenderFrame(320, 240, untouched));
    EXPECT_FALSE(Camera().RenderFrame(0, 0, untouched));
    EXPECT_EQ(untouched, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_EQ(Camera().FramesRendered(), 2u);
}

TEST_F(SceneTest, SameRegistersAndFrameGiveTheSameBytes) {
    sim::SimCamera *other = sim::SimCamera::Create();
    // The library talks to the fixture's camera, so the second camera's two switches are cleared
    // directly, to match what SetUp did through the library.
    other->SetFirmwareParameter(0xA0, 0x23, {0});
    other->SetFirmwareParameter(0xA8, 0x0C, {0});
    // Both cameras start at their first frame and advance in step, so each comparison is between
    // frames of the same number.
    for (int frame = 0; frame < 3; ++frame) EXPECT_EQ(Render(Camera()).rgb, Render(*other).rgb);
    other->Release();
}

TEST_F(SceneTest, TheDiscMovesBetweenFrames) {
    const Picture first = Render(Camera());
    // Twenty-nine frames are discarded, so the first frame is compared with the thirty-first. The
    // loops are off and no register is written in between, which leaves the scene itself as the
    // cause of any difference.
    for (int frame = 0; frame < 29; ++frame) Render(Camera());
    EXPECT_NE(Render(Camera()).rgb, first.rgb);
}

TEST_F(SceneTest, BrightnessFollowsExposureTimesGain) {
    const double base = Render(Camera()).statistics.meanLuma;
    // From the power-on 20 ms to 30 ms is 1.5 times the light; asking for 1.2 leaves room for
    // values that clip at 255.
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 30.0f), ZMRA_OK);
    const double longer = Render(Camera()).statistics.meanLuma;
    EXPECT_GT(longer, base * 1.2);
    ASSERT_EQ(zMRAEAWB_SetGlobalGain(0, 1.0f), ZMRA_OK);
    const double lowerGain = Render(Camera()).statistics.meanLuma;
    // Compared with the longer exposure, not with the base, because the 30 ms stay in force and
    // the gain is the one thing that changed.
    EXPECT_LT(lowerGain, longer * 0.7);
}

TEST_F(SceneTest, ASensorSaturatesAtFullScale) {
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_OK);
    const Picture normal = Render(Camera());
    ASSERT_EQ(zMRAEAWB_SetGlobalGain(0, 16.0f), ZMRA_OK);
    const Picture bright = Render(Camera());
    EXPECT_GT(bright.clipped, 0.5);
    EXPECT_LT(normal.clipped, bright.clipped);
    for (uint8_t value : bright.rgb) ASSERT_LE(value, 255);
    // No exposure must give exact black, so the rendered picture carries no offset or noise of its
    // own.
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 0.0f), ZMRA_OK);
    const Picture dark = Render(Camera());
    EXPECT_EQ(dark.statistics.meanLuma, 0);
}

TEST_F(SceneTest, ColourGainsScaleTheirChannels) {
    const sim::FrameStatistics before = Render(Camera()).statistics;
    ASSERT_EQ(zMRAEAWB_SetColorGain(0, 1.5f, 1.0f, 0.5f), ZMRA_OK);
    const sim::FrameStatistics after = Render(Camera()).statistics;
    // The limits are looser than the gains of 1.5 and 0.5, since clipping and rounding keep the
    // means from scaling exactly. Green, at 1.0, must stay within half a level.
    EXPECT_GT(after.meanRed, before.meanRed * 1.3);
    EXPECT_NEAR(after.meanGreen, before.meanGreen, 0.5);
    EXPECT_LT(after.meanBlue, before.meanBlue * 0.6);
}

TEST_F(SceneTest, TheOtherSensorModelIsExposedFromItsOwnRegisters) {
    // The camera's fitted sensor and the library's sensor type are separate settings and must
    // agree, or the exposure writes would go to registers the picture doesn't follow.
    Camera().SetFittedSensor(0x42);
    ASSERT_EQ(zMRAEAWB_SetSensorType(1), ZMRA_OK);
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 10.0f), ZMRA_OK);
    const double shorter = Render(Camera()).statistics.meanLuma;
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 25.0f), ZMRA_OK);
    // 25 ms is 2.5 times 10 ms, so more than double is expected.
    EXPECT_GT(Render(Camera()).statistics.meanLuma, shorter * 2);
}

TEST_F(SceneTest, AutoExposureMovesTheExposureOnlyWhileFramesAreRendered) {
    // Set while the loop is still off, so that auto exposure starts from a known 5 ms.
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 5.0f), ZMRA_OK);  // far too dark
    ASSERT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
    const float before = Exposure();
    EXPECT_EQ(Exposure(), before);  // no frames: nothing moves
    double luma = Render(Camera()).statistics.meanLuma;
    EXPECT_LT(luma, sim::kAeTargetLuma - 20);
    // Luma is overwritten on every round; the checks below judge the sixtieth frame, after the
    // loop has had time to settle.
    for (int frame = 0; frame < 60; ++frame) luma = Render(Camera()).statistics.meanLuma;
    // The loop may rest anywhere inside its dead band, so the tolerance is that band plus a margin
    // of 2.
    EXPECT_NEAR(luma, sim::kAeTargetLuma, sim::kAeDeadBand + 2);
    EXPECT_GT(Exposure(), before * 2);  // the library reads what the firmware wrote

    // Too bright comes back down, and off means off.
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 60.0f), ZMRA_OK);
    for (int frame = 0; frame < 60; ++frame) luma = Render(Camera()).statistics.meanLuma;
    EXPECT_NEAR(luma, sim::kAeTargetLuma, sim::kAeDeadBand + 2);
    // The loop goes off before the new time is written; otherwise the next frames could move the 5
    // ms that the last line expects.
    ASSERT_EQ(zMRAEAWB_DisableAE(), ZMRA_OK);
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 5.0f), ZMRA_OK);
    for (int frame = 0; frame < 10; ++frame) Render(Camera());
    EXPECT_FLOAT_EQ(Exposure(), 5.0f);
}

TEST_F(SceneTest, AutoWhiteBalanceEvensTheChannels) {
    const sim::FrameStatistics warm = Render(Camera()).statistics;
    EXPECT_GT(warm.meanRed, warm.meanBlue * 1.2);  // the lamp is warm
    ASSERT_EQ(zMRAEAWB_EnableAWB(), ZMRA_OK);
    sim::FrameStatistics balanced{};
    for (int frame = 0; frame < 60; ++frame) balanced = Render(Camera()).statistics;
    // Green is the reference channel: its gain stays at exactly 1.0 while red comes down and blue
    // goes up to meet it.
    EXPECT_NEAR(balanced.meanRed / balanced.meanGreen, 1.0, 0.05);
    EXPECT_NEAR(balanced.meanBlue / balanced.meanGreen, 1.0, 0.05);
    float red = 0, green = 0, blue = 0;
    ASSERT_EQ(zMRAEAWB_GetColorGain(0, &red, &green, &blue), ZMRA_OK);
    EXPECT_LT(red, 1.0f);
    EXPECT_FLOAT_EQ(green, 1.0f);
    EXPECT_GT(blue, 1.0f);
}

TEST_F(CameraTest, TheLoopsWaitForTheHostToSwitchThemOn) {
    // At power-on the switches read on, but frames move nothing.
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 5.0f), ZMRA_OK);
    // This case uses CameraTest, whose switches haven't been touched by a host call, so ten dark
    // frames must leave the 5 ms alone.
    for (int frame = 0; frame < 10; ++frame) Render(Camera());
    EXPECT_FLOAT_EQ(Exposure(), 5.0f);
    // 0xF1CC is one of the colour-gain registers; its unchanged 64 shows that white balance hasn't
    // run.
    EXPECT_EQ(Camera().ControllerRegister(0xF1CC), 64);
    ASSERT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
    for (int frame = 0; frame < 10; ++frame) Render(Camera());
    EXPECT_GT(Exposure(), 5.0f);
    EXPECT_EQ(Camera().ControllerRegister(0xF1CC), 64);  // AWB still waits
}

TEST_F(CameraTest, NothingMovesWithoutFramesOrKnobs) {
    // Requests alone change nothing.
    for (int round = 0; round < 5; ++round) {
        // The power-on values: 20 ms, and an accelerometer at rest with 12, -3 and 255 counts.
        EXPECT_FLOAT_EQ(Exposure(), 20.0f);
        EXPECT_EQ(Accelerometer(), (std::array<int32_t, 3>{12, -3, 255}));
    }
    EXPECT_EQ(Camera().ControllerRegister(0xF1CC), 64);
    EXPECT_EQ(Camera().FramesRendered(), 0u);
    // Frames and time without the drift knob leave the accelerometer be.
    std::vector<uint8_t> rgb;
    for (int frame = 0; frame < 30; ++frame) Camera().RenderFrame(640, 480, rgb);
    Camera().AdvanceClock(10000);
    EXPECT_EQ(Accelerometer(), (std::array<int32_t, 3>{12, -3, 255}));
}

TEST_F(CameraTest, TheAccelerometerDriftsTheSameUnderTheSameSeed) {
    sim::SimCamera *twin = sim::SimCamera::Create();
    // Both cameras get the seed before drift is switched on, so their walks begin from the same
    // state.
    twin->SetSeed(7);
    Camera().SetSeed(7);
    twin->SetAccelerometerDrift(true);
    Camera().SetAccelerometerDrift(true);
    std::vector<std::array<int32_t, 3>> seen;
    for (int second = 0; second < 30; ++second) {
        Camera().AdvanceClock(1000);
        twin->AdvanceClock(1000);
        seen.push_back(Accelerometer());
        // Registers 0x80, 0x82 and 0x84, one for each axis. They are read directly because the
        // library sees the fixture's camera and not the twin.
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_EQ(twin->FirmwareRegister(static_cast<uint8_t>(0x80 + 2 * axis)),
                      Camera().FirmwareRegister(static_cast<uint8_t>(0x80 + 2 * axis)));
        }
    }
    bool moved = false;
    for (const auto &values : seen) {
        moved = moved || values != seen.front();
        // Slowly: within a few counts of rest.
        EXPECT_NEAR(values[0], 12, 12);
        EXPECT_NEAR(values[2], 255, 12);
    }
    EXPECT_TRUE(moved);
    // The unused bits of the low registers stay as they were.
    EXPECT_EQ(Camera().FirmwareRegister(0x81) & 0x3F, 0x15);
    twin->Release();

    // Another seed walks another way.
    sim::SimCamera *other = sim::SimCamera::Create();
    other->SetSeed(8);
    other->SetAccelerometerDrift(true);
    bool differs = false;
    for (int second = 0; second < 30; ++second) {
        other->AdvanceClock(1000);
        differs = differs || other->FirmwareRegister(0x80) != Camera().FirmwareRegister(0x80) ||
                  other->FirmwareRegister(0x84) != Camera().FirmwareRegister(0x84);
    }
    EXPECT_TRUE(differs);
    other->Release();
}

TEST_F(CameraTest, TheTiltKnobTurnsGravity) {
    Camera().SetTilt(30, 0);
    std::array<int32_t, 3> tilted = Accelerometer();
    EXPECT_NEAR(tilted[0], 12 + 128, 1);  // 256 counts to g, sin 30 = 0.5
    EXPECT_NEAR(tilted[2], 255 - 34, 1);  // 256 (cos 30 - 1)
    // A new tilt replaces the earlier one. At -90 degrees the sine is -1 and the cosine 0, so the
    // second axis reads -3 - 256 = -259 and the third 255 - 256 = -1, while the first loses its
    // 128.
    Camera().SetTilt(0, -90);
    tilted = Accelerometer();
    EXPECT_NEAR(tilted[1], -3 - 256, 1);
    EXPECT_NEAR(tilted[2], 255 - 256, 1);
    // Returning to zero must restore the rest values exactly, so tilts don't build up rounding
    // errors.
    Camera().SetTilt(0, 0);
    EXPECT_EQ(Accelerometer(), (std::array<int32_t, 3>{12, -3, 255}));
}

}  // namespace
