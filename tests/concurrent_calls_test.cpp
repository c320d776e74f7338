// Calls from two threads at once: each export runs under the module lock,
// so one call's transfers, flash sequence and view of the selection and
// the sensor type are never mixed with another's. (An enumeration against
// a call on another thread is in enumeration_test.cpp.) Each case is
// bounded to a few hundred calls per thread; the checks are on what the
// simulated cameras saw.
#include "support/camera_fixture.h"
#include "support/flash_traffic.h"
#include "support/register_trace.h"
#include "support/threads.h"
#include "zMRAEAWBCtrl.h"

#include <vector>

using namespace zmra;
using namespace zmra::test;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::Eq;

namespace {

constexpr int kRounds = kConcurrentRounds;

// Every set on the register controls is followed at once by its get on the
// same selector: no other request landed between the two.
void ExpectWholeTransfers(const sim::SimCamera &camera) {
    const std::vector<sim::TrafficEvent> requests = camera.KsRequests();
    ASSERT_EQ(requests.size() % 2, 0u);
    for (size_t i = 0; i + 1 < requests.size(); i += 2) {
        ASSERT_TRUE(requests[i].IsSet()) << "request " << i;
        ASSERT_TRUE(requests[i + 1].IsGet()) << "request " << i + 1;
        ASSERT_EQ(requests[i].id, requests[i + 1].id) << "request " << i;
    }
}

// ---- Two register reads at once --------------------------------------------------

class InterleavingTest : public CameraTest {};

TEST_F(InterleavingTest, EachPinReadGetsItsOwnPin) {
    Camera().SetControllerRegister(0xF017, 0x11);
    Camera().SetControllerRegister(0xF019, 0x22);
    std::vector<int> wrong(2, 0);
    auto readPin = [&wrong](int32_t pin, uint8_t expected) {
        return [&wrong, pin, expected] {
            for (int i = 0; i < kRounds; ++i) {
                uint8_t value = 0;
                if (zMRAEAWB_GetGPIOValue(pin, &value) != ZMRA_OK || value != expected) ++wrong[pin - 1];
            }
        };
    };
    RunTogether(readPin(1, 0x11), readPin(2, 0x22));

    EXPECT_THAT(wrong, ElementsAre(0, 0));
    ExpectWholeTransfers(Camera());
    EXPECT_EQ(Camera().RegisterOps().size(), 2u * kRounds);
    ExpectBalanced();
}

// An exposure read selects four firmware parameters in the AE window and
// reads each; an AE switch selects its own parameter in the same window and
// writes it. Neither lands inside the other: every read finds its value and
// the switch never overwrites a timing parameter.
TEST_F(InterleavingTest, ParameterWindowSelectionStaysWithItsRead) {
    const std::vector<uint8_t> clockRate = Camera().FirmwareParameter(0xA0, 0x3B);
    std::vector<float> times;
    std::vector<int32_t> switches;
    RunTogether(
        [&times] {
            for (int i = 0; i < kRounds; ++i) {
                float milliseconds = -1.0f;
                times.push_back(zMRAEAWB_GetExposureTime(0, &milliseconds) == ZMRA_OK ? milliseconds : -1.0f);
            }
        },
        [&switches] {
            for (int i = 0; i < kRounds; ++i) switches.push_back(zMRAEAWB_EnableAE());
        });

    EXPECT_THAT(times, Each(Eq(20.0f)));
    EXPECT_THAT(switches, Each(Eq(ZMRA_OK)));
    EXPECT_EQ(Camera().FirmwareParameter(0xA0, 0x3B), clockRate);
    EXPECT_EQ(Camera().FirmwareParameter(0xA0, 0x23), std::vector<uint8_t>{1});
    ExpectWholeTransfers(Camera());
    ExpectBalanced();
}

// ---- Selection and sensor type changed by another thread -------------------------

// Two cameras in the table, the first one selected.
class SwitchingTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        second_ = sim::SimCamera::Create();
        AddToTable(1, second_);
        ASSERT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_OK);
    }
    void TearDown() override {
        CameraTest::TearDown();
        EXPECT_EQ(second_->RefCount(), 1u);
        second_->Release();
    }

    sim::SimCamera &Cam(size_t i) { return i == 0 ? Camera() : *second_; }

private:
    sim::SimCamera *second_ = nullptr;
};

// The four colour-gain writes of one call all reach the camera that was
// selected when the call began.
TEST_F(SwitchingTest, ColorGainWritesStayOnOneCamera) {
    std::vector<int32_t> results;
    RunTogether(
        [] {
            for (int i = 0; i < kRounds; ++i) zMRAEAWB_SelectDevice(i % 2 == 0 ? 1 : 0);
        },
        [&results] {
            for (int i = 0; i < kRounds; ++i) results.push_back(zMRAEAWB_SetColorGain(0, 1.0f, 2.0f, 3.0f));
        });

    EXPECT_THAT(results, Each(Eq(ZMRA_OK)));
    size_t writes = 0;
    for (size_t c = 0; c < 2; ++c) {
        const std::vector<Op> ops = OpsIn(Cam(c), sim::Space::Controller);
        ASSERT_EQ(ops.size() % 4, 0u) << "camera " << c;
        for (size_t i = 0; i < ops.size(); i += 4) {
            ASSERT_THAT(std::vector<Op>(ops.begin() + i, ops.begin() + i + 4),
                        ElementsAre(AsicW(0xF1CC, 64), AsicW(0xF1CD, 128), AsicW(0xF1CE, 128), AsicW(0xF1CF, 192)))
                << "camera " << c << ", write " << i;
        }
        writes += ops.size();
        ExpectWholeTransfers(Cam(c));
    }
    EXPECT_EQ(writes, 4u * kRounds);
}

// The four sensor writes of one exposure call all go to the bus address and
// the registers of the sensor type that was set when the call began.
TEST_F(SwitchingTest, ExposureWritesStayWithOneSensorType) {
    constexpr int kExposureRounds = 100;  // some 30 transfers each
    std::vector<int32_t> results;
    RunTogether(
        [] {
            for (int i = 0; i < kExposureRounds; ++i) zMRAEAWB_SetSensorType(i % 2 == 0 ? 1 : 0);
        },
        [&results] {
            for (int i = 0; i < kExposureRounds; ++i) results.push_back(zMRAEAWB_SetExposureTime(0, 20.0f));
        });

    EXPECT_THAT(results, Each(Eq(ZMRA_OK)));
    std::vector<sim::RegisterOp> sensorWrites;
    for (const sim::RegisterOp &op : Cam(0).RegisterOps())
        if (op.space == sim::Space::Sensor && op.access == sim::Access::Write) sensorWrites.push_back(op);
    ASSERT_EQ(sensorWrites.size(), 4u * kExposureRounds);
    for (size_t i = 0; i < sensorWrites.size(); i += 4) {
        const uint8_t slaveId = sensorWrites[i].slaveId;
        const std::vector<uint16_t> expected = slaveId == 0x60 ? std::vector<uint16_t>{0x02, 0x01, 0x23, 0x22}
                                                               : std::vector<uint16_t>{0x0F, 0x10, 0x2E, 0x2D};
        ASSERT_TRUE(slaveId == 0x60 || slaveId == 0x42) << "write " << i;
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_EQ(sensorWrites[i + k].slaveId, slaveId) << "write " << i + k;
            ASSERT_EQ(sensorWrites[i + k].address, expected[k]) << "write " << i + k;
        }
    }
    ExpectWholeTransfers(Cam(0));
    EXPECT_TRUE(Cam(1).KsRequests().empty());
}

// ---- Flash calls at once, against a camera that guards its mutex -----------------

class OverlappingFlashTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Camera().SetMutexValue(kGranted);
        Camera().SetRefuseMutexWhileHeld(true);
    }
    static constexpr uint8_t kGranted = 0x5A;
};

// Each call's steps come as one run: its mutex is taken and given back
// before the next call starts, so the camera never refuses one and is left
// holding none.
TEST_F(OverlappingFlashTest, EveryCallGetsTheMutexAndGivesItBack) {
    constexpr int kCalls = 100;
    std::vector<int32_t> reads;
    std::vector<int32_t> writes;
    const std::vector<uint8_t> written(256, 0xC3);
    RunTogether(
        [&reads] {
            std::vector<uint8_t> buffer(256);
            for (int i = 0; i < kCalls; ++i) reads.push_back(zMRAEAWB_ReadFlash(buffer.data(), 256));
        },
        [&writes, &written] {
            for (int i = 0; i < kCalls; ++i) writes.push_back(zMRAEAWB_WriteFlash(written.data(), 256));
        });

    EXPECT_THAT(reads, Each(Eq(256)));
    EXPECT_THAT(writes, Each(Eq(256)));
    EXPECT_FALSE(Camera().MutexHeld());

    const std::vector<Step> steps = Steps(Camera());
    const std::vector<Step> read = {Take(), ReadAt(0, 64), ReadAt(64, 64), ReadAt(128, 64), ReadAt(192, 64), Give()};
    const std::vector<Step> write = {Take(),          WriteAt(0, 64),   WriteAt(64, 64), WriteAt(128, 64),
                                     WriteAt(192, 64), End(),           Give()};
    size_t calls = 0;
    for (size_t i = 0; i < steps.size(); ++calls) {
        const std::vector<Step> &expected = steps.size() - i > 1 && steps[i + 1].kind == read[1].kind ? read : write;
        ASSERT_LE(i + expected.size(), steps.size());
        ASSERT_EQ(std::vector<Step>(steps.begin() + i, steps.begin() + i + expected.size()), expected)
            << "call " << calls;
        i += expected.size();
    }
    EXPECT_EQ(calls, 2u * kCalls);
    for (const sim::FlashStep &step : Camera().FlashSteps()) {
        EXPECT_GE(step.result, 0);
        if (step.kind == sim::FlashStep::Kind::GetMutex) {
            EXPECT_EQ(step.mutex, kGranted) << "refused";
        }
    }

    // And a call on its own afterwards still gets the mutex.
    std::vector<uint8_t> buffer(256);
    EXPECT_EQ(zMRAEAWB_ReadFlash(buffer.data(), 256), 256);
    ExpectBalanced();
}

}  // namespace
