// Several host threads calling into the library at once, against simulated
// cameras listed with the platform's enumerator. Built with ThreadSanitizer
// by the linux-tsan preset (and plainly, and under ASan, with the other
// suites). Each call must give a result that some serial order of the same
// calls could give, and the cameras' traffic must show every call whole:
// no request of another call inside a register transfer, a parameter read,
// a colour-gain block, an exposure write or a flash sequence.
#include "api/module_state.h"
#include "platform/linux/frame_capture.h"
#include "support/registered_cameras.h"
#include "zMRAEAWBCtrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace zmra;
using namespace zmra::test;

namespace {

constexpr int kCameras = 3;
constexpr uint8_t kFlashArea = 200;
constexpr size_t kFlashChunk = 64;

// Pin 1 and pin 2 are written with values of their own, so a read that
// returns the other pin's value shows.
const std::set<uint8_t> kPin1Values = {0x01, 0x11, 0x12, 0x13, 0x14};  // 0x01: as powered up
const std::set<uint8_t> kPin2Values = {0x00, 0x81, 0x82, 0x83, 0x84};

// Exposure times that are whole line counts with the cameras' timing
// (24 MHz, 1000 counts per line: 20 ms is 480 lines).
const std::vector<float> kTimes = {10.0f, 20.0f, 30.0f, 40.0f};

struct Counts {
    std::atomic<int> calls{0};
    std::atomic<int> wrong{0};
    std::vector<std::string> firstWrong;
    std::mutex lock;

    void Wrong(const std::string &what) {
        ++wrong;
        std::lock_guard<std::mutex> guard(lock);
        if (firstWrong.size() < 10) firstWrong.push_back(what);
    }
};

class ThreadStressTest : public ::testing::Test {
protected:
    void SetUp() override {
        ModuleLoad();
        for (int i = 0; i < kCameras; ++i) {
            RegisteredCameras::Listed &listed =
                cameras_.Camera("Camera " + std::to_string(i), "vid_0c45&pid_636" + std::to_string(i));
            sim::SimCamera &camera = *listed.camera;
            camera.SetMutexValue(static_cast<uint8_t>(0x50 + i));
            camera.SetRefuseMutexWhileHeld(true);  // as a real camera guards its flash
            std::fill(camera.FlashArea(kFlashArea).begin(), camera.FlashArea(kFlashArea).end(), 0x00);
        }
        int32_t count = 0;
        ASSERT_EQ(zMRAEAWB_EnumDevice(&count), ZMRA_OK);
        ASSERT_EQ(count, kCameras);
        ASSERT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_OK);
    }

    void TearDown() override {
        ModuleUnload();
        cameras_.ExpectOnlyTestReferences();
        EXPECT_EQ(platform::LiveEnumerationObjects(), 0);
        for (size_t i = 0; i < cameras_.size(); ++i) EXPECT_FALSE(cameras_[i].camera->MutexHeld()) << "camera " << i;
    }

    // Runs `body(thread, random)` on `threads` threads at once.
    static void RunThreads(int threads, const std::function<void(int, std::mt19937 &)> &body) {
        std::atomic<bool> go{false};
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                std::mt19937 random(static_cast<uint32_t>(1234 + t));
                // As a host does on each thread of its own: the enumeration
                // needs COM on the calling thread.
                (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
                while (!go.load()) std::this_thread::yield();
                body(t, random);
                CoUninitialize();
            });
        go = true;
        for (std::thread &thread : running) thread.join();
    }

    static void ExpectNothingWrong(const Counts &counts) {
        EXPECT_EQ(counts.wrong.load(), 0) << ::testing::PrintToString(counts.firstWrong);
        EXPECT_GT(counts.calls.load(), 0);
    }

    sim::SimCamera &Camera(int i) { return *cameras_[static_cast<size_t>(i)].camera; }

    RegisteredCameras cameras_;
};

// ---- Checks on the traffic each camera saw ---------------------------------

// Every colour-gain write of a call is adjacent to the call's other three
// writes of the block, with the same value (each call writes one value).
void ExpectWholeColorBlocks(const sim::SimCamera &camera, int index) {
    const std::vector<sim::RegisterOp> &ops = camera.RegisterOps();
    auto isGain = [](const sim::RegisterOp &op) {
        return op.space == sim::Space::Controller && op.access == sim::Access::Write && op.address >= 0xF1CC &&
               op.address <= 0xF1CF;
    };
    size_t i = 0;
    int blocks = 0;
    while (i < ops.size()) {
        if (!isGain(ops[i])) {
            ++i;
            continue;
        }
        ASSERT_LE(i + 4, ops.size()) << "camera " << index << ": a colour-gain block cut short";
        for (size_t k = 0; k < 4; ++k) {
            ASSERT_TRUE(isGain(ops[i + k])) << "camera " << index << ": another request inside a colour-gain block";
            EXPECT_EQ(ops[i + k].address, 0xF1CC + k) << "camera " << index;
            EXPECT_EQ(ops[i + k].value, ops[i].value) << "camera " << index << ": a block with two calls' values";
        }
        i += 4;
        ++blocks;
    }
    (void)blocks;
}

// The four exposure writes of a call are adjacent and go to the registers of
// the sensor type whose bus address they carry.
void ExpectWholeExposureWrites(const sim::SimCamera &camera, int index) {
    const std::vector<sim::RegisterOp> &ops = camera.RegisterOps();
    const std::vector<uint16_t> type0 = {0x02, 0x01, 0x23, 0x22};
    const std::vector<uint16_t> type1 = {0x0F, 0x10, 0x2E, 0x2D};
    size_t i = 0;
    while (i < ops.size()) {
        const sim::RegisterOp &op = ops[i];
        if (op.space != sim::Space::Sensor || op.access != sim::Access::Write) {
            ++i;
            continue;
        }
        const std::vector<uint16_t> &expected = op.slaveId == 0x42 ? type1 : type0;
        ASSERT_LE(i + 4, ops.size()) << "camera " << index << ": an exposure write cut short";
        for (size_t k = 0; k < 4; ++k) {
            const sim::RegisterOp &w = ops[i + k];
            ASSERT_TRUE(w.space == sim::Space::Sensor && w.access == sim::Access::Write)
                << "camera " << index << ": another request inside an exposure write";
            EXPECT_EQ(w.slaveId, op.slaveId) << "camera " << index << ": one write on two bus addresses";
            EXPECT_EQ(w.address, expected[k]) << "camera " << index << ": a register of the other sensor type";
        }
        i += 4;
    }
}

// Every register transfer the camera took was completed by its own get
// before another block arrived.
void ExpectCompletedTransfers(const sim::SimCamera &camera, int index) {
    for (const sim::RegisterOp &op : camera.RegisterOps())
        EXPECT_TRUE(op.completed) << "camera " << index << ": a set without its get";
}

// ---- Re-enumeration during control calls ------------------------------------

class ThreadCountTest : public ThreadStressTest, public ::testing::WithParamInterface<int> {};

// One thread enumerates and selects again and again; the others read and
// write pins, exposure and flash. A call that finds nothing selected (right after
// an enumeration) answers as with no camera; any other answer is the one a
// serial order gives.
TEST_P(ThreadCountTest, ReEnumerationDuringControlCalls) {
    Counts counts;
    RunThreads(GetParam(), [&](int thread, std::mt19937 &random) {
        for (int n = 0; n < 150; ++n) {
            ++counts.calls;
            if (thread == 0) {
                int32_t count = -1;
                if (zMRAEAWB_EnumDevice(&count) != ZMRA_OK || count != kCameras) counts.Wrong("enumeration");
                if (zMRAEAWB_SelectDevice(static_cast<int32_t>(random() % kCameras)) != ZMRA_OK) counts.Wrong("select");
                continue;
            }
            switch (random() % 5) {
            case 4: {
                // No camera selected gives 0; otherwise the whole chunk moves.
                std::vector<uint8_t> chunk(kFlashChunk, static_cast<uint8_t>(0x10 + thread));
                const bool write = random() % 2;
                const int32_t r = write ? zMRAEAWB_WriteFlash(chunk.data(), static_cast<int32_t>(chunk.size()))
                                        : zMRAEAWB_ReadFlash(chunk.data(), static_cast<int32_t>(chunk.size()));
                const bool uniform = std::all_of(chunk.begin(), chunk.end(), [&](uint8_t b) { return b == chunk[0]; });
                if ((r != 0 && r != static_cast<int32_t>(kFlashChunk)) || !uniform)
                    counts.Wrong(std::string(write ? "flash write " : "flash read ") + std::to_string(r));
                break;
            }
            case 0: {
                uint8_t value = 0;
                const int32_t pin = 1 + static_cast<int32_t>(random() % 2);
                const int32_t r = zMRAEAWB_GetGPIOValue(pin, &value);
                const std::set<uint8_t> &valid = pin == 1 ? kPin1Values : kPin2Values;
                if (!(r == ZMRA_OK && valid.count(value)) && !(r == ZMRA_ERR_READ && value == 0xFF))
                    counts.Wrong("gpio read " + std::to_string(r) + " " + std::to_string(value));
                break;
            }
            case 1: {
                const int32_t pin = 1 + static_cast<int32_t>(random() % 2);
                const int32_t value = (pin == 1 ? 0x11 : 0x81) + static_cast<int32_t>(random() % 4);
                const int32_t r = zMRAEAWB_SetGPIOValue(pin, value);
                if (r != ZMRA_OK && r != ZMRA_ERR_WRITE) counts.Wrong("gpio write " + std::to_string(r));
                break;
            }
            case 2: {
                float ms = -1.0f;
                const int32_t r = zMRAEAWB_GetExposureTime(0, &ms);
                const bool known = std::find(kTimes.begin(), kTimes.end(), ms) != kTimes.end();
                if (!(r == ZMRA_OK && known) && !(r == ZMRA_ERR_WRITE && ms == -1.0f))
                    counts.Wrong("exposure read " + std::to_string(r) + " " + std::to_string(ms));
                break;
            }
            default: {
                const int32_t r = zMRAEAWB_SetExposureTime(2, kTimes[random() % kTimes.size()]);
                if (r != ZMRA_OK && r != ZMRA_ERR_WRITE) counts.Wrong("exposure write " + std::to_string(r));
                break;
            }
            }
        }
    });
    ExpectNothingWrong(counts);
    for (int i = 0; i < kCameras; ++i) {
        ExpectCompletedTransfers(Camera(i), i);
        ExpectWholeExposureWrites(Camera(i), i);
    }
}

// ---- Transfers and parameter reads on one camera ------------------------------

// Nothing changes the selection: every call must succeed, every pin read
// gives that pin's value, every exposure read a time that was written.
TEST_P(ThreadCountTest, TransfersAndParameterReadsStayWhole) {
    Counts counts;
    RunThreads(GetParam(), [&](int, std::mt19937 &random) {
        for (int n = 0; n < 200; ++n) {
            ++counts.calls;
            const int32_t pin = 1 + static_cast<int32_t>(random() % 2);
            switch (random() % 4) {
            case 0: {
                uint8_t value = 0;
                const int32_t r = zMRAEAWB_GetGPIOValue(pin, &value);
                const std::set<uint8_t> &valid = pin == 1 ? kPin1Values : kPin2Values;
                if (r != ZMRA_OK || !valid.count(value))
                    counts.Wrong("gpio read " + std::to_string(r) + " " + std::to_string(value));
                break;
            }
            case 1:
                if (zMRAEAWB_SetGPIOValue(pin, (pin == 1 ? 0x11 : 0x81) + static_cast<int32_t>(random() % 4)) != ZMRA_OK)
                    counts.Wrong("gpio write");
                break;
            case 2: {
                float ms = -1.0f;
                const int32_t r = zMRAEAWB_GetExposureTime(0, &ms);
                if (r != ZMRA_OK || std::find(kTimes.begin(), kTimes.end(), ms) == kTimes.end())
                    counts.Wrong("exposure read " + std::to_string(r) + " " + std::to_string(ms));
                break;
            }
            default:
                if (zMRAEAWB_SetExposureTime(0, kTimes[random() % kTimes.size()]) != ZMRA_OK)
                    counts.Wrong("exposure write");
                break;
            }
        }
    });
    ExpectNothingWrong(counts);
    ExpectCompletedTransfers(Camera(0), 0);
    ExpectWholeExposureWrites(Camera(0), 0);
}

// ---- Selection and sensor type changing in mid-call ----------------------------

// One thread switches cameras and sensor types; the others write colour
// gains and exposure times. Each call's writes land whole on one camera,
// on the registers of one sensor type.
TEST_P(ThreadCountTest, SelectionAndSensorTypeHoldForAWholeCall) {
    Counts counts;
    RunThreads(GetParam(), [&](int thread, std::mt19937 &random) {
        for (int n = 0; n < 200; ++n) {
            ++counts.calls;
            if (thread == 0) {
                if (zMRAEAWB_SelectDevice(static_cast<int32_t>(random() % kCameras)) != ZMRA_OK) counts.Wrong("select");
                zMRAEAWB_SetSensorType(static_cast<int32_t>(random() % 2));
                continue;
            }
            if (random() % 2) {
                // One value for all three gains: a block holding two values was split.
                const float gain = static_cast<float>(1 + random() % 200) / 64.0f;
                if (zMRAEAWB_SetColorGain(0, gain, gain, gain) != ZMRA_OK) counts.Wrong("colour gain");
            } else if (zMRAEAWB_SetExposureTime(0, kTimes[random() % kTimes.size()]) != ZMRA_OK) {
                counts.Wrong("exposure write");
            }
        }
    });
    ExpectNothingWrong(counts);
    for (int i = 0; i < kCameras; ++i) {
        ExpectCompletedTransfers(Camera(i), i);
        ExpectWholeColorBlocks(Camera(i), i);
        ExpectWholeExposureWrites(Camera(i), i);
    }
}

// ---- Overlapping flash calls -------------------------------------------------

// Reads and writes of whole 64-byte chunks from several threads, with the
// selection moving between cameras. Each call takes the camera's mutex,
// moves its chunk and hands the mutex back, so every call succeeds and
// every read sees one writer's chunk whole.
TEST_P(ThreadCountTest, FlashCallsDoNotOverlap) {
    Counts counts;
    RunThreads(GetParam(), [&](int thread, std::mt19937 &random) {
        for (int n = 0; n < 100; ++n) {
            ++counts.calls;
            if (thread == 0 && n % 4 == 0) {
                if (zMRAEAWB_SelectDevice(static_cast<int32_t>(random() % kCameras)) != ZMRA_OK) counts.Wrong("select");
            }
            std::vector<uint8_t> chunk(kFlashChunk, static_cast<uint8_t>(0x10 + thread));
            if (random() % 2) {
                const int32_t r = zMRAEAWB_WriteFlash(chunk.data(), static_cast<int32_t>(chunk.size()));
                if (r != static_cast<int32_t>(kFlashChunk)) counts.Wrong("flash write " + std::to_string(r));
            } else {
                const int32_t r = zMRAEAWB_ReadFlash(chunk.data(), static_cast<int32_t>(chunk.size()));
                const bool uniform = std::all_of(chunk.begin(), chunk.end(), [&](uint8_t b) { return b == chunk[0]; });
                if (r != static_cast<int32_t>(kFlashChunk) || !uniform) counts.Wrong("flash read " + std::to_string(r));
            }
        }
    });
    ExpectNothingWrong(counts);
}

// ---- A camera's picture beside the calls --------------------------------------

// As in a control panel: picture threads open and close captures of the
// camera (each holds a reference while it lasts) while the other threads
// call the library, which takes and gives back references of its own on
// every transfer. Every reference must come back: none lost (the camera
// destroyed while still in use) and none left over. zmractl's cameras keep
// no log; a test's keep one of every reference call.
class PictureThreadsTest : public ThreadStressTest, public ::testing::WithParamInterface<std::tuple<int, bool>> {};

TEST_P(PictureThreadsTest, PicturesOpenedWhileTheCameraIsCalled) {
    const auto [threads, logging] = GetParam();
    Camera(0).SetLogging(logging);
    Counts counts;
    std::atomic<int> callersLeft{threads / 2};
    RunThreads(threads, [&](int thread, std::mt19937 &) {
        if (thread % 2 == 1) {
            do {
                const std::unique_ptr<platform::FrameCapture> capture = platform::MakeSimulatedCapture(Camera(0));
                if (!capture->Start({}).ok()) counts.Wrong("capture start");
                ++counts.calls;
            } while (callersLeft.load() > 0);
            return;
        }
        for (int n = 0; n < 300; ++n) {
            uint8_t value = 0;
            if (zMRAEAWB_GetGPIOValue(1, &value) != ZMRA_OK || !kPin1Values.count(value)) counts.Wrong("gpio read");
            ++counts.calls;
        }
        --callersLeft;
    });
    ExpectNothingWrong(counts);
    if (logging) {
        const std::vector<sim::TrafficEvent> &log = Camera(0).Log();
        const auto calls = [&](sim::TrafficEvent::Kind kind) {
            return std::count_if(log.begin(), log.end(), [&](const sim::TrafficEvent &event) { return event.kind == kind; });
        };
        const auto handedOut = std::count_if(log.begin(), log.end(), [](const sim::TrafficEvent &event) {
            return event.kind == sim::TrafficEvent::Kind::QueryInterface && SUCCEEDED(event.result);
        });
        // Each capture's reference is in the log, and the log adds up to
        // the count (the camera was made with one reference).
        EXPECT_GE(calls(sim::TrafficEvent::Kind::AddRef), counts.calls.load() - 300 * (threads / 2));
        EXPECT_EQ(1 + calls(sim::TrafficEvent::Kind::AddRef) + handedOut - calls(sim::TrafficEvent::Kind::Release),
                  static_cast<long>(Camera(0).RefCount()));
    }
}

INSTANTIATE_TEST_SUITE_P(ThreadStress, PictureThreadsTest, ::testing::Combine(::testing::Values(2, 4), ::testing::Bool()),
                         [](const auto &info) {
                             return std::to_string(std::get<0>(info.param)) + "Threads" +
                                    (std::get<1>(info.param) ? "Logged" : "Unlogged");
                         });

INSTANTIATE_TEST_SUITE_P(ThreadStress, ThreadCountTest, ::testing::Values(2, 4, 8),
                         [](const auto &info) { return std::to_string(info.param) + "Threads"; });

}  // namespace
