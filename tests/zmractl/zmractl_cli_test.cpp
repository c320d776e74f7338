// zmractl run in the test's own process against two simulated cameras that
// the test registers and then reads: what each command left in the camera,
// what it printed, its exit status, and that bad input never reaches a
// camera. The library is the shipped one, loaded as zmractl always loads it.
#include "cli/command_line.h"
#include "cli/command_registry.h"
#include "service/controls.h"
#include "service/file_io.h"
#include "sim_camera.h"
#include "host/sim_cameras.h"
#include "test_files.h"
#include "cli/zmractl.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace zmractl::test;
using zmra::sim::Access;
using zmra::sim::Fault;
using zmra::sim::SimCamera;
using zmra::sim::Space;

// Calls zmractl's entry function in this process with string streams for a console, then looks
// straight into the simulated cameras it talked to. The fixture registers two cameras and turns
// their logs on; Run adds the library path, collects status and output, and checks that no
// reference to a camera is left. Most groups are tables: a struct of arguments and expected
// results, a parameterised test that runs one row, and the rows themselves. Failures are provoked
// by faults set in a camera before Run. Registers, flash and logs are read after it, while the
// cameras still exist.
constexpr int kOk = 0;
// These statuses are written out here as numbers, so a change of a status in zmractl makes the
// tests fail. 1 is a camera or library call that failed, 2 is input refused before it got that
// far, 3 is a file and 4 is the library itself.
constexpr int kCameraFailure = 1;
constexpr int kBadInput = 2;
constexpr int kFileError = 3;
constexpr int kLibraryUnavailable = 4;

// Picks the register set that SensorRegister reads: the commands write through this one by default
// and through kSensorType1 with --sensor-type 1. The same setting has different register numbers
// in the two sets.
constexpr uint8_t kSensorType0 = 0x60;
constexpr uint8_t kSensorType1 = 0x42;
// The first argument of FirmwareParameter: `ae` is checked at parameter 0x23 of this window and
// `awb` at parameter 0x0C of the one below.
constexpr uint8_t kAeWindow = 0xA0;
constexpr uint8_t kAwbWindow = 0xA8;

// The property set behind `pu`; the one below is behind `ct`. Property numbers overlap between the
// two: id 3 is zoom in the camera control set and something else here. A number therefore means
// nothing without its set, and the two GUIDs differ in just one digit.
const GUID kProcAmpSet = {
    0xC6E13360u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
const GUID kCameraControlSet = {
    0xC6E13370u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};

// What one call of RunZmractl gave back. The status starts at -1, which is none of the statuses
// above.
struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// A line end at the end of the text makes no extra empty line, so the count equals the number of
// lines printed. Blank lines in between are kept, and an empty text gives an empty list.
std::vector<std::string> Lines(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) lines.push_back(line);
    return lines;
}

// The file as unsigned bytes, for comparison with what FlashArea returns. A file that cannot be
// opened gives an empty vector, so a missing file shows up as a mismatch and not as an exception.
std::vector<uint8_t> FileBytes(const fs::path &path) {
    std::ifstream stream(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>()};
}

class ZmractlCli : public ::testing::Test {
protected:
    void SetUp() override {
        // Two cameras, so that a test can tell the addressed camera from the one that must stay as
        // it was. They appear as index 0, identity sim:1, and index 1, identity sim:2.
        sims_ = std::make_unique<zmractl::SimCameras>(2);
        // --sim keeps no log; these tests read what reached the cameras.
        for (int i = 0; i < 2; ++i) Camera(i).SetLogging(true);
        dir_ = TestDirectory("zmractl_cli_");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        sims_.reset();
        fs::remove_all(dir_);
    }

    // zmractl ARGS with the shipped library; `input` is standard input.
    // Afterwards the library is unloaded: only the test's references remain.
    RunResult Run(std::vector<std::string> args, const std::string &input = {}) {
        args.insert(args.begin(), {"--library", ZMRA_LIBRARY_PATH});
        std::istringstream in(input);
        std::ostringstream out;
        std::ostringstream err;
        zmractl::Console console{in, out, err, false};
        RunResult result;
        result.status = zmractl::RunZmractl(args, console);
        result.out = out.str();
        result.err = err.str();
        // Runs after each call, whatever its status, so a reference kept on an error path fails a
        // test just as one kept after success. Since both cameras are checked, a leak while
        // listing or searching for a camera is found as well.
        for (int i = 0; i < 2; ++i) EXPECT_EQ(Camera(i).RefCount(), 1u) << "camera " << i;
        return result;
    }

public:
    // Public because the check functions in the tables are lambdas outside the class and reach the
    // cameras through a ZmractlCli reference. Index 0 is sim:1, the camera used when no --device
    // is given.
    SimCamera &Camera(int index = 0) { return sims_->Camera(index); }

protected:
    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    // Held by pointer so that SetUp can create the cameras and TearDown can take them away at a
    // chosen moment, before the directory goes.
    std::unique_ptr<zmractl::SimCameras> sims_;
    fs::path dir_;
};

// ---- What the controls leave in the camera ----

struct ControlCase {
    const char *name;
    std::vector<std::string> args;
    const char *printed;
    // Called after the run with the fixture, to look at registers or properties directly. The
    // printed text alone would not do: it shows what zmractl believes, and this shows what the
    // camera holds.
    std::function<void(ZmractlCli &)> check;
};

void PrintTo(const ControlCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliControls : public ZmractlCli, public ::testing::WithParamInterface<ControlCase> {};

// Standard output must match to the last character and standard error must be empty, so an extra
// warning fails the test. The state of the camera is checked last.
TEST_P(ZmractlCliControls, LeavesTheCameraHoldingTheValue) {
    const ControlCase &c = GetParam();
    const RunResult result = Run(c.args);
    EXPECT_EQ(result.status, kOk) << result.err;
    EXPECT_EQ(result.out, c.printed);
    EXPECT_EQ(result.err, "");
    c.check(*this);
}

// Defaults: exposure 480 lines (20 ms with 24 MHz and 1000 counts a line),
// S = 600, D = 10, M = 4; gain code 0x10; colour gains 64; 0xF017 = 1,
// 0xF019 = 0; lock register 0x05.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliControls,
    ::testing::Values(
        ControlCase{"ExposureFirstSensor",
                    {"exposure", "30"},
                    "exposure: set 30 ms → camera holds 30 ms\n",
                    [](ZmractlCli &t) {
                        // 30 ms = 720 lines = 0x02D0; above the threshold 610, F = 724 = 0x02D4.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x02), 0x02);
                        // The low byte of 720 = 0x02D0, with the high byte in the register checked
                        // above. 30 ms at 24 lines a millisecond gives the 720 lines.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x01), 0xD0);
                        // High and low byte of the frame value F. The threshold 610 is S + D = 600
                        // + 10; 720 lines lie above it, so F grows to 720 + M = 724 = 0x02D4.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x23), 0x02);
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x22), 0xD4);
                        // The second sensor still has the low byte of its default, 480 = 0x01E0:
                        // without --sensor the first sensor alone is written.
                        EXPECT_EQ(t.Camera().SensorRegister(1, kSensorType0, 0x01), 0xE0);
                    }},
        ControlCase{"ExposureSecondSensor",
                    {"--sensor", "1", "exposure", "30"},
                    "exposure (sensor 1): set 30 ms → camera holds 30 ms\n",
                    [](ZmractlCli &t) {
                        // The mirror of the case before: 0xD0 now stands in sensor 1, and sensor 0
                        // keeps 0xE0.
                        EXPECT_EQ(t.Camera().SensorRegister(1, kSensorType0, 0x01), 0xD0);
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x01), 0xE0);
                    }},
        ControlCase{"ExposureSensorTypeOne",
                    {"exposure", "--sensor-type", "1", "30"},
                    "exposure: set 30 ms → camera holds 30 ms\n",
                    [](ZmractlCli &t) {
                        // Type 1 takes the excess over the threshold: E = 724 - 610 = 114.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType1, 0x0F), 0x02);
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType1, 0x10), 0xD0);
                        // High and low byte of E = 114 = 0x0072. Where type 0 stores the whole
                        // 724, this type stores what goes beyond 610.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType1, 0x2E), 0x00);
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType1, 0x2D), 0x72);
                        // The type 0 registers keep the default 0xE0, which shows that the option
                        // moved the writes to the other register set and did not merely add to
                        // them.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x01), 0xE0);
                    }},
        ControlCase{"Gain",
                    {"gain", "3"},
                    "gain: set 3 → camera holds 3\n",
                    [](ZmractlCli &t) {
                        // One doubling, then 1.5 = 1 + 8/16.
                        EXPECT_EQ(t.Camera().SensorRegister(0, kSensorType0, 0x00), 0x18);
                    }},
        ControlCase{"GainOnTheSecondCamera",
                    {"--device", "1", "gain", "3"},
                    "gain: set 3 → camera holds 3\n",
                    [](ZmractlCli &t) {
                        // Code 0x18 has 1 in the high digit for one doubling and 8 in the low
                        // digit for 8/16, so 2 x 1.5 = 3. The first camera keeps the default code
                        // 0x10, which is 2 x 1.0.
                        EXPECT_EQ(t.Camera(1).SensorRegister(0, kSensorType0, 0x00), 0x18);
                        EXPECT_EQ(t.Camera(0).SensorRegister(0, kSensorType0, 0x00), 0x10);
                    }},
        ControlCase{"ColorGainFirstBlock",
                    {"color-gain", "1.5", "0.5", "2"},
                    "color-gain: set 1.5 0.5 2 → camera holds 1.5 0.5 2\n",
                    [](ZmractlCli &t) {
                        // Gains are stored in sixty-fourths: 1.5 x 64 = 96, 0.5 x 64 = 32 and 2 x
                        // 64 = 128. The middle gain goes into two neighbouring registers, so three
                        // values fill four registers.
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF1CC), 96);
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF1CD), 32);
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF1CE), 32);
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF1CF), 128);
                        // The second block starts here and keeps 64, a gain of 1, because no
                        // --sensor was given.
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF28C), 64);
                    }},
        ControlCase{"ColorGainBothBlocks",
                    {"color-gain", "--sensor", "2", "0.25", "1", "3.984375"},
                    "color-gain (sensor 2): set 0.25 1 3.984375 → camera holds 0.25 1 3.984375\n",
                    [](ZmractlCli &t) {
                        // Sensor 2 stands for both sensors, so the same values must be in both
                        // blocks. 0.25 gives 16, and the largest gain allowed, 3.984375, gives
                        // 255, the most one byte can hold. The second copy of the middle gain, at
                        // base + 2, is not looked at here.
                        for (uint16_t base : {0xF1CC, 0xF28C}) {
                            EXPECT_EQ(t.Camera().ControllerRegister(base), 16);
                            EXPECT_EQ(t.Camera().ControllerRegister(base + 1), 64);
                            EXPECT_EQ(t.Camera().ControllerRegister(base + 3), 255);
                        }
                    }},
        ControlCase{"GpioInHex",
                    {"gpio", "2", "0xa5"},
                    "gpio 2: set 165 (0xa5) → camera holds 165 (0xa5)\n",
                    [](ZmractlCli &t) {
                        // Pin 2 is read at 0xF019 and pin 1 at 0xF017. Pin 1 must keep its default
                        // 1, so a write to the wrong pin is noticed.
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF019), 0xA5);
                        EXPECT_EQ(t.Camera().ControllerRegister(0xF017), 0x01);
                    }},
        ControlCase{"GpioLeadingZeroIsDecimal",
                    {"gpio", "1", "010"},
                    "gpio 1: set 10 (0x0a) → camera holds 10 (0x0a)\n",
                    [](ZmractlCli &t) { EXPECT_EQ(t.Camera().ControllerRegister(0xF017), 10); }},
        ControlCase{"Unlock",
                    {"unlock"},
                    "unlock: unlocked (the library cannot read it back)\n",
                    [](ZmractlCli &t) { EXPECT_EQ(t.Camera().ControllerRegister(0xF1F8), 0x45); }},
        ControlCase{"UnlockThenLock",
                    {"unlock", "+", "lock"},
                    "unlock: unlocked (the library cannot read it back)\nlock: locked (the library cannot read it back)\n",
                    [](ZmractlCli &t) { EXPECT_EQ(t.Camera().ControllerRegister(0xF1F8), 0x05); }},
        ControlCase{"UnlockWithTheCodeGiven",
                    {"unlock", "--code", "0xa55a"},
                    "unlock: unlocked (the library cannot read it back)\n",
                    [](ZmractlCli &t) { EXPECT_EQ(t.Camera().ControllerRegister(0xF1F8), 0x45); }},
        ControlCase{"AeOff",
                    {"ae", "off"},
                    "ae: set off (the library cannot read it back)\n",
                    [](ZmractlCli &t) {
                        // `ae off` has to write 0 to its own parameter and leave the white balance
                        // switch at 1. The library has no way to read these switches back, so this
                        // look into the camera is the test that the value arrived.
                        EXPECT_EQ(t.Camera().FirmwareParameter(kAeWindow, 0x23),
                                  std::vector<uint8_t>{0x00});
                        EXPECT_EQ(t.Camera().FirmwareParameter(kAwbWindow, 0x0C),
                                  std::vector<uint8_t>{0x01});
                    }},
        ControlCase{"AwbOffThenOn",
                    {"awb", "off", "+", "awb", "on"},
                    "awb: set off (the library cannot read it back)\nawb: set on (the library cannot read it back)\n",
                    [](ZmractlCli &t) {
                        // The run ends with the switch at 1, which is also its value in the case
                        // above, where `awb` was not used. That both commands ran is shown by the
                        // two printed lines.
                        EXPECT_EQ(t.Camera().FirmwareParameter(kAwbWindow, 0x0C),
                                  std::vector<uint8_t>{0x01});
                    }},
        ControlCase{
            "PuByName",
            {"pu", "Backlight Compensation", "0"},
            "pu backlight-compensation (8): set 0 → camera holds 0\n",
            [](ZmractlCli &t) { EXPECT_EQ(t.Camera().StandardProperty(kProcAmpSet, 8), 0); }},
        ControlCase{
            "PuByHexId",
            {"pu", "0x7", "4000"},
            "pu white-balance (7): set 4000 → camera holds 4000\n",
            [](ZmractlCli &t) { EXPECT_EQ(t.Camera().StandardProperty(kProcAmpSet, 7), 4000); }},
        ControlCase{
            "PuNegativeValue",
            {"pu", "brightness", "-3"},
            "pu brightness (0): set -3 → camera holds -3\n",
            [](ZmractlCli &t) { EXPECT_EQ(t.Camera().StandardProperty(kProcAmpSet, 0), -3); }},
        ControlCase{"CtGoesToTheCameraControlSet",
                    {"ct", "zoom", "150"},
                    "ct zoom (3): set 150 → camera holds 150\n",
                    [](ZmractlCli &t) {
                        // Zoom is id 3 in its set, and id 3 exists in the other set too with the
                        // value 64. Were the set mixed up, the 150 would turn up there.
                        EXPECT_EQ(t.Camera().StandardProperty(kCameraControlSet, 3), 150);
                        EXPECT_EQ(t.Camera().StandardProperty(kProcAmpSet, 3), 64);
                    }}),
    [](const ::testing::TestParamInfo<ControlCase> &info) { return std::string(info.param.name); });

// ---- What the readings print ----

struct ReadingCase {
    const char *name;
    std::vector<std::string> args;
    // The whole of standard output, compared exactly, line end included.
    const char *printed;
};

void PrintTo(const ReadingCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliReadings : public ZmractlCli, public ::testing::WithParamInterface<ReadingCase> {};

TEST_P(ZmractlCliReadings, PrintsTheCameraValue) {
    const RunResult result = Run(GetParam().args);
    EXPECT_EQ(result.status, kOk) << result.err;
    EXPECT_EQ(result.out, GetParam().printed);
}

// The expected readings follow from the simulated camera's defaults: 480 lines at 24 a millisecond
// are 20 ms, and gain code 0x10 is 2. In ExposureSetAndReadBack 20.84 ms would be 500.16 lines;
// the camera holds 500, which is 20.8333 ms and prints as 20.833, both in the answer to the set
// and in the reading after it.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliReadings,
    ::testing::Values(ReadingCase{"List",
                                  {"list"},
                                  "INDEX  IDENTITY  PORT  SERIAL  NODE  NAME\n"
                                  "0      sim:1     -     -       -     zMRA Simulated Camera #1:vid_1d6b pid_0102\n"
                                  "1      sim:2     -     -       -     zMRA Simulated Camera #2:vid_1d6b pid_0102\n"},
                      ReadingCase{"Exposure", {"exposure"}, "exposure: 20 ms\n"},
                      ReadingCase{"ExposureSetAndReadBack",
                                  {"exposure", "20.84", "+", "exposure"},
                                  "exposure: set 20.84 ms → camera holds 20.833 ms\nexposure: 20.833 ms\n"},
                      ReadingCase{"Gain", {"gain"}, "gain: 2\n"},
                      ReadingCase{"ColorGain", {"color-gain"}, "color-gain: 1 1 1\n"},
                      ReadingCase{"Gpio", {"gpio", "1"}, "gpio 1: 1 (0x01)\n"},
                      ReadingCase{"Accel", {"accel"}, "accel: 12 -3 255\n"},
                      ReadingCase{"PuByName", {"pu", "hue"}, "pu hue (2): -5\n"},
                      ReadingCase{"CtById", {"ct", "4"}, "ct exposure (4): -6\n"}),
    [](const ::testing::TestParamInfo<ReadingCase> &info) { return std::string(info.param.name); });

TEST_F(ZmractlCli, PropertyIdWithoutANamePassesThrough) {
    // The camera is given property 42 first. A number that zmractl has no name for is passed on as
    // it is, and the output then shows the bare number where a known one would have its name.
    Camera().SetStandardProperty(kProcAmpSet, 42, 1);
    const RunResult result = Run({"pu", "42", "7", "+", "pu", "42"});
    EXPECT_EQ(result.status, kOk) << result.err;
    EXPECT_EQ(result.out, "pu 42: set 7 → camera holds 7\npu 42: 7\n");
    EXPECT_EQ(Camera().StandardProperty(kProcAmpSet, 42), 7);
}

TEST_F(ZmractlCli, FlashDumpShowsOffsetsBytesAndAscii) {
    const RunResult result = Run({"flash", "dump"});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // 256 bytes at 16 a line make 16 lines, with offsets 0000 to 00f0. Bytes that cannot be
    // printed, zero and those from 0x80 up among them, show as dots in the right column.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines[0],
              "0000  7a 4d 52 41 2d 53 49 4d  20 61 72 65 61 20 32 30  |zMRA-SIM area 20|");
    EXPECT_EQ(lines[1],
              "0010  30 00 12 13 14 15 16 17  18 19 1a 1b 1c 1d 1e 1f  |0...............|");
    EXPECT_EQ(lines[15],
              "00f0  f0 f1 f2 f3 f4 f5 f6 f7  f8 f9 fa fb fc fd fe ff  |................|");
}

// ---- Flash files ----

TEST_F(ZmractlCli, FlashWriteThenReadRoundTripsTheFile) {
    std::string bytes;
    // The bytes count down from 0xFF to 0x9C (255 - 99 = 156), so they differ from what the area
    // holds at these offsets.
    for (int i = 0; i < 100; ++i) bytes += static_cast<char>(0xFF - i);
    WriteFile(Path("in.bin"), bytes);

    const RunResult result =
        Run({"flash", "write", Path("in.bin"), "+", "flash", "read", Path("out.bin")});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // One heading, seven dump lines and one line for the read. 100 bytes fill six lines of 16,
    // which is 96, and leave four for the line at offset 0x60 = 96, padded so that the text column
    // stays in place.
    ASSERT_EQ(lines.size(), 9u) << result.out;
    EXPECT_EQ(lines[0], "flash write: 100 bytes from " + Path("in.bin") + " at offset 0:");
    EXPECT_EQ(lines[1], "0000  ff fe fd fc fb fa f9 f8  f7 f6 f5 f4 f3 f2 f1 f0  |................|");
    EXPECT_EQ(lines[7], "0060  9f 9e 9d 9c                                       |....|");
    EXPECT_EQ(lines[8], "flash read: 256 bytes to " + Path("out.bin"));

    std::vector<uint8_t> expected(bytes.begin(), bytes.end());
    // From offset 100 on, the simulated area holds the low byte of its own offset. Finding these
    // values again shows that a short write does not fill or clear the rest.
    for (int i = 100; i < 256; ++i) expected.push_back(static_cast<uint8_t>(i));  // untouched
    EXPECT_EQ(Camera().FlashArea(200), expected);
    EXPECT_EQ(FileBytes(Path("out.bin")), expected);
    // Flash traffic holds the camera's mutex while it runs. It must be free again afterwards, or
    // the next user of the flash would be locked out.
    EXPECT_FALSE(Camera().MutexHeld());
}

TEST_F(ZmractlCli, FlashWriteOfAFullFileFillsTheArea) {
    // Exactly 256 bytes is the largest file accepted; the table of bad input has the case with
    // 257. A single repeated byte means that one left unwritten anywhere stands out.
    std::string bytes(256, '\x5c');
    WriteFile(Path("full.bin"), bytes);
    ASSERT_EQ(Run({"flash", "write", Path("full.bin")}).status, kOk);
    EXPECT_EQ(Camera().FlashArea(200), std::vector<uint8_t>(256, 0x5c));
}

TEST_F(ZmractlCli, FailedFlashReadLeavesTheOldFileWhole) {
    WriteFile(Path("out.bin"), "old contents");
    // With no mutex to be had the camera gives no data, so the read fails after zmractl has
    // accepted the target but before it has anything to put there.
    Camera().SetMutexValue(0);  // the camera hands out no mutex

    const RunResult result = Run({"flash", "read", Path("out.bin")});
    EXPECT_EQ(result.status, kCameraFailure);
    EXPECT_EQ(result.err, "zmractl: flash read: the camera gave 0 of 256 bytes\n");
    const std::vector<uint8_t> old = FileBytes(Path("out.bin"));
    EXPECT_EQ(std::string(old.begin(), old.end()), "old contents");
    // The directory must hold out.bin alone. Counting entries catches a leftover temporary file
    // under any name.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator{}), 1)
        << "no temporary file is left behind";
}

TEST_F(ZmractlCli, FailedFlashWriteSaysSo) {
    WriteFile(Path("in.bin"), "abc");
    // The same fault as for the read. The file itself is sound, so the status must be that of a
    // camera failure, not of a file error.
    Camera().SetMutexValue(0);
    const RunResult result = Run({"flash", "write", Path("in.bin")});
    EXPECT_EQ(result.status, kCameraFailure);
    EXPECT_NE(result.err.find("flash write: the camera did not take the 3 bytes"),
              std::string::npos)
        << result.err;
}

// ---- Scripts and sequences ----

TEST_F(ZmractlCli, ScriptFromStandardInputRunsInOrderOnOneCamera) {
    // The script mixes what a hand-written file may contain: a comment, a blank line, leading
    // blanks, two commands joined by "+", a line end with a carriage return and a quoted name with
    // a blank in it. None of these may show in the output or stop the run.
    const RunResult result = Run({"run", "-"},
                                 "# a tour\n"
                                 "gpio 2 7\n"
                                 "\n"
                                 "   exposure 30 + exposure\r\n"
                                 "pu \"white balance\" 5000\n");
    ASSERT_EQ(result.status, kOk) << result.err;
    EXPECT_EQ(result.out,
              "gpio 2: set 7 (0x07) → camera holds 7 (0x07)\nexposure: set 30 ms → camera holds 30 ms\nexposure: 30 ms\n"
              "pu white-balance (7): set 5000 → camera holds 5000\n");
    EXPECT_EQ(Camera().ControllerRegister(0xF019), 7);
    EXPECT_EQ(Camera().StandardProperty(kProcAmpSet, 7), 5000);
}

TEST_F(ZmractlCli, ScriptFilesNestAndMixWithCommands) {
    // The outer script calls the inner one, and the outer one itself stands between two commands
    // of the command line. The last reading of pin 1 gives 3, the value written two levels down,
    // so everything ran in order on one camera.
    WriteFile(Path("inner.txt"), "gpio 1 3\n");
    WriteFile(Path("outer.txt"), "gpio 2 4\nrun " + Path("inner.txt") + "\n");
    const RunResult result = Run({"gain", "3", "+", "run", Path("outer.txt"), "+", "gpio", "1"});
    ASSERT_EQ(result.status, kOk) << result.err;
    EXPECT_EQ(
        result.out,
        "gain: set 3 → camera holds 3\ngpio 2: set 4 (0x04) → camera holds 4 (0x04)\ngpio 1: set 3 (0x03) → camera holds 3 (0x03)\ngpio 1: 3 (0x03)\n");
}

// One parser serves every line of a command in a script: nothing a line
// gave (an option, a camera, a value) may stay for the next line.
TEST_F(ZmractlCli, ScriptLinesOfOneCommandKeepNothingOfEachOther) {
    const uint8_t gpio2Before = Camera(0).ControllerRegister(0xF019);
    // The script writes 9 to the other camera. If this camera held 9 already, the checks below
    // could not tell a write to the wrong camera from none at all.
    ASSERT_NE(gpio2Before, 9);
    WriteFile(Path("s.txt"),
              "gpio 2 9 --device 1\n"
              "gpio 2\n"
              "accel --watch --count 2 --rate 100\n"
              "accel\n");
    const RunResult result = Run({"run", Path("s.txt")});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // One line each from the two gpio commands, two samples from the watch and one from the last
    // accel. Were --watch or --count carried over, the count would be different.
    ASSERT_EQ(lines.size(), 5u) << result.out;
    // Two cameras in one run: each line names its camera.
    char before[16];
    // Builds the text in the form gpio uses, so a default of 0 becomes "0 (0x00)". The longest
    // result, "255 (0xff)", fits the buffer.
    std::snprintf(before, sizeof before, "%d (0x%02x)", gpio2Before, gpio2Before);
    EXPECT_EQ(lines[0], "sim:2: gpio 2: set 9 (0x09) \u2192 camera holds 9 (0x09)");
    EXPECT_EQ(lines[1], std::string("sim:1: gpio 2: ") + before);
    // rfind with position 0 can match at the start alone, so this asks whether the line begins
    // with the text. A watched line has its time in front of "accel:" and would not match.
    EXPECT_EQ(lines[4].rfind("sim:1: accel: ", 0), 0u) << "the last accel watched again: " << lines[4];
    EXPECT_EQ(Camera(1).ControllerRegister(0xF019), 9);
    EXPECT_EQ(Camera(0).ControllerRegister(0xF019), gpio2Before);
}

// A script line that reads standard input is kept as it was checked: the
// data is not there to be read a second time when the line runs.
TEST_F(ZmractlCli, ScriptLineReadingStandardInputWritesWhatItRead) {
    WriteFile(Path("s.txt"), "flash write -\nflash write -\n");
    // Standard input can be read to its end once. The second line that wants it is refused while
    // the script is being checked, with its line number, and so the status is that of bad input.
    const RunResult twice = Run({"run", Path("s.txt")}, "abc");
    EXPECT_EQ(twice.status, kBadInput);
    EXPECT_NE(twice.err.find(Path("s.txt") + ":2: "), std::string::npos) << twice.err;

    WriteFile(Path("s.txt"), "gpio 1 2\nflash write -\naccel\n");
    const RunResult result = Run({"run", Path("s.txt")}, "abc");
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 4u) << result.out;
    EXPECT_EQ(lines[1], "flash write: 3 bytes from <stdin> at offset 0:");
    EXPECT_EQ(lines[3].rfind("accel: ", 0), 0u);
}

TEST_F(ZmractlCli, SequenceStopsAtTheFirstFailure) {
    // Sensor reads fail, while gpio goes through the controller registers and is not affected. The
    // first command can therefore succeed and the second fail in the same run.
    Fault fault;
    fault.space = Space::Sensor;
    fault.access = Access::Read;
    Camera().InjectFault(fault);

    const RunResult result = Run({"gpio", "2", "7", "+", "exposure", "+", "gpio", "1", "9"});
    EXPECT_EQ(result.status, kCameraFailure);
    // What was done before the failure stays done and stays printed: pin 2 holds 7. Pin 1 still
    // has its default 1 and not 9, because the run ended at the exposure.
    EXPECT_EQ(result.out, "gpio 2: set 7 (0x07) → camera holds 7 (0x07)\n");
    EXPECT_EQ(result.err, "zmractl: exposure: register read failed (-21)\n");
    EXPECT_EQ(Camera().ControllerRegister(0xF019), 7);
    EXPECT_EQ(Camera().ControllerRegister(0xF017), 1)
        << "the command after the failure did not run";
}

TEST_F(ZmractlCli, FailureInAScriptNamesTheLine) {
    WriteFile(Path("s.txt"), "gpio 2 7\naccel\n");
    Fault fault;
    fault.space = Space::Firmware;
    Camera().InjectFault(fault);
    const RunResult result = Run({"run", Path("s.txt")});
    EXPECT_EQ(result.status, kCameraFailure);
    EXPECT_EQ(result.err, "zmractl: " + Path("s.txt") + ":2: accel: register read failed (-21)\n");
}

// ---- Camera failures: what failed, in words, with the result code ----

struct FailureCase {
    const char *name;
    std::vector<std::string> args;
    // A function that builds the fault, called inside the test, so that a row can fill in
    // whichever members of Fault it needs.
    std::function<Fault()> fault;
    // The message without the leading "zmractl: " and without the line end; the test adds both and
    // compares the whole of standard error.
    const char *message;
};

// For the rows that fail one kind of register access in one space. Faults on standard properties
// are set through `on` instead and are built in their own rows.
Fault RegisterFault(Space space, Access access) {
    Fault fault;
    fault.space = space;
    fault.access = access;
    return fault;
}

void PrintTo(const FailureCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliFailures : public ZmractlCli, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ZmractlCliFailures, PrintsWhatFailedWithTheResultCode) {
    // The fault has to be in place before Run, since zmractl opens, uses and leaves the camera
    // within that one call.
    Camera().InjectFault(GetParam().fault());
    const RunResult result = Run(GetParam().args);
    EXPECT_EQ(result.status, kCameraFailure);
    EXPECT_EQ(result.err, std::string("zmractl: ") + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
}

// The number in brackets is the library's result code: -21 a register read, -22 a register write,
// -23 a property read, -24 a property write. The property messages go on with a hint, because a
// camera that lacks the property fails in the same way. A set that fails on its write must print
// nothing on standard output.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliFailures,
    ::testing::Values(FailureCase{"ExposureRead",
                                  {"exposure"},
                                  [] { return RegisterFault(Space::Sensor, Access::Read); },
                                  "exposure: register read failed (-21)"},
                      FailureCase{"ExposureWrite",
                                  {"exposure", "10"},
                                  [] { return RegisterFault(Space::Sensor, Access::Write); },
                                  "exposure: register write failed (-22)"},
                      FailureCase{"Gain",
                                  {"gain"},
                                  [] { return RegisterFault(Space::Sensor, Access::Read); },
                                  "gain: register read failed (-21)"},
                      FailureCase{"ColorGain",
                                  {"color-gain", "1", "1", "1"},
                                  [] { return RegisterFault(Space::Controller, Access::Write); },
                                  "color-gain: register write failed (-22)"},
                      FailureCase{"Gpio",
                                  {"gpio", "1"},
                                  [] { return RegisterFault(Space::Controller, Access::Read); },
                                  "gpio 1: register read failed (-21)"},
                      FailureCase{"Accel",
                                  {"accel"},
                                  [] { return RegisterFault(Space::Firmware, Access::Read); },
                                  "accel: register read failed (-21)"},
                      FailureCase{"Unlock",
                                  {"unlock"},
                                  [] { return RegisterFault(Space::Controller, Access::Write); },
                                  "unlock: register write failed (-22)"},
                      FailureCase{"Ae",
                                  {"ae", "on"},
                                  [] { return RegisterFault(Space::Firmware, Access::Write); },
                                  "ae: register write failed (-22)"},
                      FailureCase{"PuRead",
                                  {"pu", "gamma"},
                                  [] {
                                      Fault fault;
                                      fault.on = Fault::On::PropertyGet;
                                      return fault;
                                  },
                                  "pu gamma (5): property read failed (-23); the camera may not have this property "
                                  "(zmractl controls shows which it has)"},
                      FailureCase{"CtWrite",
                                  {"ct", "focus", "1"},
                                  [] {
                                      Fault fault;
                                      fault.on = Fault::On::PropertySet;
                                      return fault;
                                  },
                                  "ct focus (6): property write failed (-24); the camera may not have this property "
                                  "(zmractl controls shows which it has)"}),
    [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

TEST_F(ZmractlCli, WrongGuardCodeIsRefusedBeforeAnyTraffic) {
    const RunResult result = Run({"lock", "--code", "0x1234"});
    // The mistake is in the arguments, yet the status is 1 and not 2: it is refused with a result
    // code, -25, like the other failures of a library call, and not by the check of the command
    // line.
    EXPECT_EQ(result.status, kCameraFailure);
    EXPECT_EQ(result.err, "zmractl: lock: wrong guard code (-25)\n");
    EXPECT_EQ(Camera().ControllerRegister(0xF1F8), 0x05);
}

TEST_F(ZmractlCli, CameraOutsideTheTableIsNamedWithTheCandidates) {
    // Two cameras have the indexes 0 and 1, so 2 is the first one outside. The message lists what
    // could have been meant, one camera a line with index, identity and name.
    const RunResult result = Run({"--device", "2", "gpio", "1"});
    EXPECT_EQ(result.status, kBadInput);
    EXPECT_EQ(result.err, "zmractl: gpio: --device 2: there is no camera 2; the cameras are:\n"
                          "  0  sim:1  zMRA Simulated Camera #1:vid_1d6b pid_0102\n"
                          "  1  sim:2  zMRA Simulated Camera #2:vid_1d6b pid_0102\n");
}

TEST_F(ZmractlCli, LibraryThatCannotBeLoaded) {
    // Run has already put the shipped library in front; the path given here comes later and is the
    // one used.
    const RunResult result = Run({"--library", Path("missing.so"), "list"});
    EXPECT_EQ(result.status, kLibraryUnavailable);
    EXPECT_NE(result.err.find("zmractl: cannot load the library: "), std::string::npos)
        << result.err;
}

// ---- JSON ----

std::vector<nlohmann::json> JsonLines(const std::string &text) {
    std::vector<nlohmann::json> objects;
    for (const std::string &line : Lines(text)) objects.push_back(nlohmann::json::parse(line));
    return objects;
}

TEST_F(ZmractlCli, JsonGivesOneObjectPerResult) {
    const RunResult result = Run({"--json", "list", "+", "exposure", "+", "color-gain", "+", "gpio",
                                  "2", "9", "+", "accel", "+", "ct", "tilt", "+", "flash", "dump"});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<nlohmann::json> objects = JsonLines(result.out);
    // Seven commands, seven objects: the list and the dump, which take many lines as text, are one
    // object each.
    ASSERT_EQ(objects.size(), 7u) << result.out;
    for (const nlohmann::json &object : objects) {
        EXPECT_EQ(object.at("ok"), true);
        EXPECT_EQ(object.at("schema"), 1);
    }
    EXPECT_EQ(objects[0].at("count"), 2);
    EXPECT_EQ(objects[0].at("devices")[1].at("name"), "zMRA Simulated Camera #2:vid_1d6b pid_0102");
    EXPECT_EQ(objects[0].at("devices")[1].at("identity"), "sim:2");
    // The other results name their camera under "device"; a list concerns no single one, so the
    // key must be absent and not just empty.
    EXPECT_FALSE(objects[0].contains("device")) << "list addresses no camera";
    EXPECT_EQ(objects[1],
              nlohmann::json::parse(
                  R"({"ok":true,"schema":1,"command":"exposure","action":"get","name":"exposure",
                      "sensor":0,"unit":"ms","value":20.0,"device":"sim:1"})"));
    EXPECT_EQ(objects[2].at("value"), nlohmann::json::parse("[1.0,1.0,1.0]"));
    EXPECT_EQ(objects[3], nlohmann::json::parse(
                              R"({"ok":true,"schema":1,"command":"gpio","action":"set","name":"gpio2",
                                  "pin":2,"requested":9,"value":9,"read_back":true,"clamped":false,
                                  "device":"sim:1"})"));
    EXPECT_EQ(objects[4].at("values"), nlohmann::json::parse("[12,-3,255]"));
    EXPECT_EQ(objects[5], nlohmann::json::parse(
                              R"({"ok":true,"schema":1,"command":"ct","action":"get","name":"ct.tilt",
                                  "id":1,"property":"tilt","value":-10,"device":"sim:1"})"));
    // The flash contents are a hex string with two digits a byte, so 256 bytes make 512 digits.
    // The first eight are the letters "zMRA", and position 510 is where the last byte, ff, begins.
    const std::string data = objects[6].at("data");
    EXPECT_EQ(objects[6].at("bytes"), 256);
    EXPECT_EQ(data.substr(0, 8), "7a4d5241");
    EXPECT_EQ(data.substr(510), "ff");
}

TEST_F(ZmractlCli, JsonFailureCarriesCodeAndStatus) {
    Camera().InjectFault(RegisterFault(Space::Sensor, Access::Read));
    const RunResult result = Run({"--json", "gain"});
    EXPECT_EQ(result.status, kCameraFailure);
    // With --json a failure is told twice: as an object on standard output, with the result code
    // and the exit status, and as the usual text on standard error.
    EXPECT_EQ(nlohmann::json::parse(result.out),
              nlohmann::json::parse(R"j({"ok":false,"schema":1,"command":"gain","code":-21,"exit":1,
                                         "error":"gain: register read failed (-21)","device":"sim:1"})j"));
    EXPECT_EQ(result.err, "zmractl: gain: register read failed (-21)\n");
}

TEST_F(ZmractlCli, JsonBadInputIsAnObjectToo) {
    const RunResult result = Run({"--json", "gain", "0"});
    EXPECT_EQ(result.status, kBadInput);
    const nlohmann::json object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object.at("ok"), false);
    EXPECT_EQ(object.at("exit"), kBadInput);
    EXPECT_EQ(object.at("error"), "gain: '0' is outside 1 to 32");
    // "code" is a result code of the library. Here the value was refused before any library call,
    // so there is none to report.
    EXPECT_FALSE(object.contains("code"));
}

// ---- Bad input: a clear message, and no camera touched ----

struct BadInputCase {
    const char *name;
    // The table is built before any fixture exists, so it cannot know the directory's path; Args
    // puts it in later.
    std::vector<std::string> args;  // "{dir}" stands for the test's directory
    int status;
    // A part of standard error, not the whole, since some messages contain paths or lists that
    // change.
    const char *message;
};

void PrintTo(const BadInputCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliBadInput : public ZmractlCli, public ::testing::WithParamInterface<BadInputCase> {
protected:
    void SetUp() override {
        // The base class makes the directory and the cameras, so it has to run before the files
        // are written. The files sit at the edges: 257 bytes is one more than the flash area
        // takes, and 0 bytes is nothing to write.
        ZmractlCli::SetUp();
        WriteFile(Path("big.bin"), std::string(257, 'x'));
        WriteFile(Path("empty.bin"), "");
        WriteFile(Path("ok.bin"), "fine");
        // Two good lines and a bad third one, to show that a mistake at the end of a script stops
        // it before its first line runs.
        WriteFile(Path("late_mistake.txt"), "gpio 2 7\nexposure 20\nexposure twenty\n");
    }
    std::vector<std::string> Args() const {
        std::vector<std::string> args = GetParam().args;
        for (std::string &arg : args) {
            const size_t at = arg.find("{dir}");
            // 5 is the length of "{dir}". One replacement is made in each argument, which is
            // enough because no argument in the table has the mark twice.
            if (at != std::string::npos) arg.replace(at, 5, dir_.string());
        }
        return args;
    }
};

TEST_P(ZmractlCliBadInput, IsRefusedBeforeAnyCameraIsTouched) {
    const RunResult result = Run(Args());
    EXPECT_EQ(result.status, GetParam().status);
    EXPECT_NE(result.err.find(GetParam().message), std::string::npos) << result.err;
    EXPECT_EQ(result.err.rfind("zmractl: ", 0), 0u) << result.err;
    EXPECT_EQ(result.out, "");
    // The log was switched on in SetUp, so an empty one means that zmractl did nothing the camera
    // records, not even a reading. Both cameras are checked, since a wrong --device could have
    // reached the other.
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Camera(i).Log().empty()) << "camera " << i;
    EXPECT_EQ(Camera().ControllerRegister(0xF019), 0x00);
    // 'z' is the first byte of the simulated area's own text, so the area has not been
    // overwritten.
    EXPECT_EQ(Camera().FlashArea(200)[0], 'z');
}

// Bad values give status 2, and files that are missing or cannot be used give 3. Rows with "+" put
// a good command in front of a bad one, and the good one must not run either. The limits come from
// the hardware's codes: a colour gain of 3.984375 is 255/64, so 4 is already too much. "nan" and
// "inf" are numbers to a parser and must be caught by the range check. A mistyped option gets the
// nearest real one suggested.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliBadInput,
    ::testing::Values(
        BadInputCase{"NoCommand", {}, kBadInput, "no command given"},
        BadInputCase{"UnknownCommand", {"frobnicate"}, kBadInput, "unknown command 'frobnicate'"},
        BadInputCase{"UnknownCommandAfterSim",
                     {"--sim", "frobnicate"},
                     kBadInput,
                     "unknown command 'frobnicate'"},
        BadInputCase{"UnknownOption", {"--frob", "list"}, kBadInput, "unknown option '--frob'"},
        BadInputCase{"UnknownCommandOption", {"exposure", "--frob"}, kBadInput, "exposure: "},
        BadInputCase{
            "UnknownProperty", {"pu", "bright"}, kBadInput, "pu: unknown property 'bright'"},
        BadInputCase{"CtNameInPu", {"pu", "zoom", "1"}, kBadInput, "pu: unknown property 'zoom'"},
        BadInputCase{"NotANumber", {"exposure", "twenty"}, kBadInput, "'twenty' is not a number"},
        BadInputCase{"NotANumberId", {"ct", "-1"}, kBadInput, "ct: unknown property '-1'"},
        BadInputCase{
            "NegativeExposure", {"exposure", "-1"}, kBadInput, "'-1' is outside 0 to 1000000"},
        BadInputCase{"NanGain", {"gain", "nan"}, kBadInput, "'nan' is outside 1 to 32"},
        BadInputCase{"InfiniteGain", {"gain", "inf"}, kBadInput, "'inf' is outside 1 to 32"},
        BadInputCase{"GainTooHigh", {"gain", "40"}, kBadInput, "'40' is outside 1 to 32"},
        BadInputCase{"ColorGainTooHigh",
                     {"color-gain", "1", "4", "1"},
                     kBadInput,
                     "'4' is outside 0 to 3.984375"},
        BadInputCase{"TwoColorGains", {"color-gain", "1", "1"}, kBadInput, "color-gain: gains: needs 3 values, got 2"},
        BadInputCase{"GpioPin", {"gpio", "3"}, kBadInput, "gpio: "},
        BadInputCase{"GpioValue", {"gpio", "1", "256"}, kBadInput, "gpio 1: '256' is outside 0 to 255"},
        BadInputCase{"GuardCodeTooWide", {"unlock", "--code", "0x10000"}, kBadInput, "unlock: "},
        BadInputCase{"SensorType", {"gain", "--sensor-type", "2"}, kBadInput, "--sensor-type"},
        BadInputCase{"Sensor", {"--sensor", "3", "gain"}, kBadInput, "--sensor"},
        BadInputCase{
            "RateWithoutWatch", {"accel", "--rate", "5"}, kBadInput, "accel: --rate needs --watch"},
        BadInputCase{
            "RateZero", {"accel", "--watch", "--rate", "0"}, kBadInput, "outside 0.1 to 100"},
        BadInputCase{"AeWithoutState", {"ae"}, kBadInput, "ae: state is missing: type zmractl ae on|off"},
        BadInputCase{"GetWithoutNames", {"get"}, kBadInput,
                     "get: names is missing: type zmractl get NAME[,NAME...]"},
        BadInputCase{"FlashWithoutAction", {"flash"}, kBadInput, "flash: "},
        BadInputCase{"FlashUnknownAction", {"flash", "erase"}, kBadInput,
                     "flash: unknown action 'erase' (one of: read, write, dump)"},
        BadInputCase{"ColourGainsWithCommas", {"set", "color-gain=1,2,3"}, kBadInput,
                     "set: color-gain: '1,2,3': the three gains are A:B:C, use 1:2:3"},
        BadInputCase{"OptionSlip", {"--devcie", "0", "list"}, kBadInput,
                     "unknown option '--devcie' (did you mean '--device'?)"},
        BadInputCase{"CommandOptionSlip", {"exposure", "--sensr", "1"}, kBadInput,
                     "exposure: unknown option '--sensr' (did you mean '--sensor'?)"},
        BadInputCase{"ShortSensorChecked", {"-s", "3", "gain"}, kBadInput, "--sensor"},
        BadInputCase{
            "EmptyCommandAfterPlus", {"gpio", "2", "7", "+"}, kBadInput, "'+' with no command"},
        BadInputCase{"LaterMistakeStopsEarlierCommands",
                     {"gpio", "2", "7", "+", "gain", "99"},
                     kBadInput,
                     "gain: "},
        BadInputCase{"MistakeOnAScriptLine",
                     {"run", "{dir}/late_mistake.txt"},
                     kBadInput,
                     "late_mistake.txt:3: exposure: 'twenty' is not a number"},
        BadInputCase{"FlashFileTooLarge",
                     {"flash", "write", "{dir}/big.bin"},
                     kBadInput,
                     "more than 256 bytes"},
        BadInputCase{"FlashFileEmpty", {"flash", "write", "{dir}/empty.bin"}, kBadInput, "empty"},
        BadInputCase{"FlashFileMissing",
                     {"flash", "write", "{dir}/missing.bin"},
                     kFileError,
                     "no such file"},
        BadInputCase{
            "FlashFileIsADirectory", {"flash", "write", "{dir}"}, kFileError, "not a regular file"},
        BadInputCase{"FlashTargetUnwritable",
                     {"flash", "read", "{dir}/no/such/dir/out.bin"},
                     kFileError,
                     "cannot be written"},
        BadInputCase{"FlashTargetIsADirectory",
                     {"flash", "write", "{dir}/ok.bin", "+", "flash", "read", "{dir}"},
                     kFileError,
                     "is a directory"},
        BadInputCase{"ScriptMissing", {"run", "{dir}/none.txt"}, kFileError, "run: "}),
    [](const ::testing::TestParamInfo<BadInputCase> &info) {
        return std::string(info.param.name);
    });

TEST_F(ZmractlCli, ScriptThatRunsItselfIsRefused) {
    // The script has its own path in it and would go on for ever. What ends it is the limit on
    // nesting, so the message speaks of depth and not of a loop.
    WriteFile(Path("loop.txt"), "run " + Path("loop.txt") + "\n");
    const RunResult result = Run({"run", Path("loop.txt")});
    EXPECT_EQ(result.status, kBadInput);
    EXPECT_NE(result.err.find("nested more than 8 deep"), std::string::npos) << result.err;
}

TEST_F(ZmractlCli, HelpNamesTheEnvironmentAndTheShortOptions) {
    const RunResult help = Run({"--help"});
    ASSERT_EQ(help.status, kOk);
    for (const char *text : {"ZMRA_SIM=N", "ZMRA_LIBRARY", "-j,--json", "-s,--sensor"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
}

TEST_F(ZmractlCli, HelpOfACommandRunsNothing) {
    // --help belongs to the second command, yet the first must not run either: pin 2 keeps its 0.
    // The help is a success, printed on standard output with status 0.
    const RunResult result = Run({"gpio", "2", "7", "+", "exposure", "--help"});
    EXPECT_EQ(result.status, kOk);
    EXPECT_NE(result.out.find("Usage: zmractl exposure"), std::string::npos) << result.out;
    EXPECT_EQ(Camera().ControllerRegister(0xF019), 0x00);
}

// ---- Truthful sets ----

struct TruthCase {
    const char *name;
    std::vector<std::string> args;
    const char *printed;
    // JSON values, so that one member serves for a single number as well as for the three colour
    // gains.
    nlohmann::json requested;
    nlohmann::json value;
    // True when the value was beyond what the camera can reach and was cut to its limit. Rounding
    // to the nearest step that exists does not count as clamping.
    bool clamped;
};

void PrintTo(const TruthCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliTruth : public ZmractlCli, public ::testing::WithParamInterface<TruthCase> {};

TEST_P(ZmractlCliTruth, SaysWhatTheCameraHolds) {
    // The command runs twice on the same camera, first as text and then with --json. As it sets a
    // fixed value, what the first run left makes no difference to the second.
    const RunResult text = Run(GetParam().args);
    EXPECT_EQ(text.status, kOk) << text.err;
    EXPECT_EQ(text.out, GetParam().printed);

    std::vector<std::string> json = GetParam().args;
    json.insert(json.begin(), "--json");
    const RunResult result = Run(json);
    ASSERT_EQ(result.status, kOk) << result.err;
    const nlohmann::json object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object.at("requested"), GetParam().requested);
    EXPECT_EQ(object.at("value"), GetParam().value);
    EXPECT_EQ(object.at("clamped"), GetParam().clamped);
    EXPECT_EQ(object.at("schema"), 1);
}

// 24 MHz and 1000 counts a line: 65535 lines are 2730.625 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliTruth,
    ::testing::Values(
        TruthCase{"GainTwoIsHeldOneStepBelow", {"gain", "2"},
                  "gain: set 2 \u2192 camera holds 1.9375\n", 2.0, 1.9375, false},
        TruthCase{"GainThirtyTwoIsClamped", {"gain", "32"}, "gain: set 32 \u2192 clamped to 31\n",
                  32.0, 31.0, true},
        TruthCase{"ExposurePastTheLastLine", {"exposure", "1000000"},
                  "exposure: set 1000000 ms \u2192 clamped to 2730.625 ms\n", 1000000.0, 2730.625,
                  true},
        TruthCase{"ExposureRoundsToALine", {"set", "exposure=20.84"},
                  "exposure: set 20.84 ms \u2192 camera holds 20.833 ms\n", 20.84, 20.833334,
                  false},
        TruthCase{"ColourGainRoundsToASixtyFourth", {"set", "color-gain=0.5:0.0078125:1"},
                  "color-gain: set 0.5 0.0078125 1 \u2192 camera holds 0.5 0.015625 1\n",
                  nlohmann::json{0.5, 0.0078125, 1.0}, nlohmann::json{0.5, 0.015625, 1.0}, false}),
    [](const ::testing::TestParamInfo<TruthCase> &info) { return std::string(info.param.name); });

// ---- Discovery ----

TEST_F(ZmractlCli, ControlsShowsValuesAndWhatTheCameraLacks) {
    // Takes one property out of each set, to see that both show as missing and that their
    // neighbours, contrast and focus, still show their values.
    Camera().RemoveStandardProperty(kProcAmpSet, 0);        // brightness
    Camera().RemoveStandardProperty(kCameraControlSet, 3);  // zoom
    const RunResult result = Run({"controls", "--all"});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // Finds the line that begins with the given name and returns what follows its padding. The
    // blank after the name matters: "gain" must not find a line whose name merely begins so. A
    // missing line gives a text that cannot equal any expected value, so the failure names the
    // cause.
    auto line = [&](const std::string &start) {
        for (const std::string &l : lines) {
            if (l.rfind(start + " ", 0) == 0) return l.substr(l.find_first_not_of(' ', start.size()));
        }
        return std::string("(no line)");
    };
    EXPECT_EQ(line("exposure"), "20 ms");
    EXPECT_EQ(line("gain"), "2");
    EXPECT_EQ(line("color-gain"), "1 1 1");
    EXPECT_EQ(line("gpio1"), "1 (0x01)");
    EXPECT_EQ(line("gpio2"), "0 (0x00)");
    EXPECT_EQ(line("accel"), "12 -3 255");
    EXPECT_EQ(line("ae").rfind("write only", 0), 0u);
    EXPECT_EQ(line("pu.brightness (0)"), "not supported by this camera");
    EXPECT_EQ(line("pu.contrast (1)"), "32");
    EXPECT_EQ(line("ct.zoom (3)"), "not supported by this camera");
    EXPECT_EQ(line("ct.focus (6)"), "68");
    // The 8 are exposure, gain, color-gain, the two gpio pins, accel, ae and awb; 14 and 20 are
    // the sizes of the two standard sets. The 42 lines include properties that the camera lacks.
    EXPECT_EQ(lines.size(), 8u + 14u + 20u) << "every control of both sets";

    const RunResult all = Run({"--all"});
    EXPECT_EQ(all.out, result.out) << "--all is controls --all";

    // Without --all: only what the camera has.
    const RunResult present = Run({"controls"});
    ASSERT_EQ(present.status, kOk) << present.err;
    EXPECT_EQ(present.out.find("not supported"), std::string::npos) << present.out;
    EXPECT_EQ(present.out.find("pu.brightness"), std::string::npos) << present.out;
    EXPECT_NE(present.out.find("pu.contrast (1)"), std::string::npos) << present.out;
    // Without --all the 8 stay, and of the standard properties the 13 that this camera has less
    // the 2 taken out above, so 19 lines.
    EXPECT_EQ(Lines(present.out).size(), 8u + 13u - 2u) << "the properties the simulated camera still holds";
}

TEST_F(ZmractlCli, ControlsAsOneJsonDocument) {
    Camera().RemoveStandardProperty(kProcAmpSet, 0);
    const RunResult result = Run({"--json", "controls", "--all"});
    ASSERT_EQ(result.status, kOk) << result.err;
    // One document on one line, not one object for each control, so that a reader can parse the
    // output as a whole.
    ASSERT_EQ(Lines(result.out).size(), 1u);
    const nlohmann::json document = nlohmann::json::parse(result.out);
    EXPECT_EQ(document.at("schema"), 1);
    const nlohmann::json &controls = document.at("controls");
    ASSERT_EQ(controls.size(), 42u);
    EXPECT_EQ(controls[0], nlohmann::json::parse(R"({"name":"exposure","readable":true,
        "writable":true,"unit":"ms","value":20.0})"));
    // Index 8 is the first standard property, after zmractl's own controls 0 to 7. A property the
    // camera lacks has "supported": false and the code of the failed reading, and it has no
    // "value" key at all.
    EXPECT_EQ(controls[8], nlohmann::json::parse(R"({"name":"pu.brightness","id":0,
        "label":"Brightness","readable":true,"writable":true,"supported":false,"code":-23})"));
    EXPECT_EQ(controls[9].at("value"), 32);
}

// ---- get and set over every name ----

TEST_F(ZmractlCli, GetAndSetTakeLists) {
    const RunResult result =
        Run({"set", "gain=3,pu.gamma=90,GPIO2=0x11", "+", "get", "gain,pu.gamma", "gpio2,ct.tilt"});
    ASSERT_EQ(result.status, kOk) << result.err;
    EXPECT_EQ(result.out,
              "gain: set 3 \u2192 camera holds 3\n"
              "pu.gamma: set 90 \u2192 camera holds 90\n"
              "gpio2: set 17 (0x11) \u2192 camera holds 17 (0x11)\n"
              "gain: 3\npu.gamma: 90\ngpio2: 17 (0x11)\nct.tilt: -10\n");
    EXPECT_EQ(Camera().StandardProperty(kProcAmpSet, 5), 90);
    EXPECT_EQ(Camera().ControllerRegister(0xF019), 0x11);
}

struct NameCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    // May be null when the status is 0, and then the output is not compared. On a failure it must
    // be a real string, since it is searched for.
    const char *output;  // stdout when status is 0, else part of stderr
};

void PrintTo(const NameCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliNames : public ZmractlCli, public ::testing::WithParamInterface<NameCase> {};

TEST_P(ZmractlCliNames, IgnoreCaseAndSuggestTheClosest) {
    const RunResult result = Run(GetParam().args);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    // Success compares the whole output; a failure looks for a part of the message and then checks
    // the log, since a wrong name has to be noticed before the camera is used.
    if (GetParam().status == kOk) {
        if (GetParam().output != nullptr) {
            EXPECT_EQ(result.out, GetParam().output);
        }
    } else {
        EXPECT_NE(result.err.find(GetParam().output), std::string::npos) << result.err;
        EXPECT_TRUE(Camera().Log().empty());
    }
}

// A property can be named plainly, by number, with its set in front or by its V4L2 name, and the
// output uses zmractl's own name. A name under the wrong set is refused. In LaterValueOutOfRange
// the first setting is good and still must not be written. The JSON row compares raw text and so
// also pins the order of the keys, which is alphabetical. 33.3 ms would be 799.2 lines; 799 are
// held, shown as 33.292.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliNames,
    ::testing::Values(
        NameCase{"AeOnInCapitals", {"ae", "ON"}, kOk, "ae: set on (the library cannot read it back)\n"},
        NameCase{"CommandInCapitals", {"GPIO", "1"}, kOk, "gpio 1: 1 (0x01)\n"},
        NameCase{"PropertyNameEqualsValue", {"pu", "Brightness=20"}, kOk,
                 "pu brightness (0): set 20 \u2192 camera holds 20\n"},
        NameCase{"ControlInAnyCase", {"get", "PU.White_Balance"}, kOk, "pu.white-balance: 4600\n"},
        NameCase{"PropertyById", {"get", "ct.4"}, kOk, "ct.exposure: -6\n"},
        NameCase{"CommandSlip", {"lsit"}, kBadInput, "unknown command 'lsit' (did you mean 'list'?)"},
        NameCase{"ControlSlip", {"get", "exposre"}, kBadInput,
                 "get: unknown control 'exposre' (did you mean 'exposure'?)"},
        NameCase{"PropertySlip", {"pu", "brightnes"}, kBadInput,
                 "pu: unknown property 'brightnes' (did you mean 'brightness'?)"},
        NameCase{"NothingClose", {"get", "xyzzy"}, kBadInput, "get: unknown control 'xyzzy' (zmractl"},
        NameCase{"PropertyWithoutItsSet", {"get", "focus"}, kBadInput,
                 "get: unknown control 'focus' (did you mean 'ct.focus'?)"},
        NameCase{"V4l2Name", {"get", "zoom_absolute,white_balance_temperature"}, kOk,
                 "ct.zoom: 100\npu.white-balance: 4600\n"},
        NameCase{"V4l2NameWithItsSet", {"get", "CT.Focus_Absolute"}, kOk, "ct.focus: 68\n"},
        NameCase{"V4l2NameInTheOtherSet", {"get", "pu.zoom_absolute"}, kBadInput,
                 "get: unknown control 'pu.zoom_absolute'"},
        NameCase{"V4l2NameSlip", {"get", "focus_absolut"}, kBadInput, "(did you mean 'focus_absolute'?)"},
        NameCase{"SetNeedsAValue", {"set", "gain"}, kBadInput, "set: 'gain' is not NAME=VALUE"},
        NameCase{"SetOfAReadOnlyControl", {"set", "accel=1"}, kBadInput,
                 "set: accel: read only, cannot be set"},
        NameCase{"GetOfASwitch", {"get", "awb"}, kBadInput,
                 "get: awb: the library cannot read it back"},
        NameCase{"LaterValueOutOfRange", {"set", "gpio1=3,gain=99"}, kBadInput,
                 "set: gain: '99' is outside 1 to 32"},
        NameCase{"ShortOptions", {"-j", "-s", "1", "gain"}, kOk,
                 "{\"action\":\"get\",\"command\":\"gain\",\"device\":\"sim:1\",\"name\":\"gain\",\"ok\":true,"
                 "\"schema\":1,\"sensor\":1,\"value\":2.0}\n"},
        NameCase{"ShortSensorAfterTheCommand", {"exposure", "-s", "1"}, kOk, "exposure (sensor 1): 20 ms\n"},
        NameCase{"ExposureAtTheCamerasPrecision", {"set", "exposure=33.3"}, kOk,
                 "exposure: set 33.3 ms \u2192 camera holds 33.292 ms\n"},
        NameCase{"AllAfterControls", {"controls", "--all", "+", "get", "gain"}, kOk, nullptr}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return std::string(info.param.name); });

// ---- watch ----

TEST_F(ZmractlCli, WatchPrintsTimestampedSamples) {
    const RunResult result = Run({"watch", "accel,Gain", "--rate", "100", "--count", "3"});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 3u) << result.out;
    // The time is in UTC with milliseconds, then come two blanks and the controls in the order
    // asked for. regex_match needs the whole line to fit, so extra text at the end fails as well.
    const std::regex sample(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z  accel: 12 -3 255  gain: 2)");
    for (const std::string &line : lines) EXPECT_TRUE(std::regex_match(line, sample)) << line;

    // `accel --watch` must print lines of the same form as `watch accel`.
    const RunResult alias = Run({"accel", "--watch", "--rate", "100", "--count", "2"});
    ASSERT_EQ(Lines(alias.out).size(), 2u);
    EXPECT_NE(alias.out.find("Z  accel: 12 -3 255\n"), std::string::npos) << alias.out;
}

TEST_F(ZmractlCli, WatchGivesOneJsonObjectPerSample) {
    const RunResult result = Run({"--json", "watch", "exposure,pu.hue", "--count", "2", "--rate", "100"});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    ASSERT_EQ(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); ++i) {
        const nlohmann::json object = nlohmann::json::parse(lines[i]);
        // Samples are numbered from 1, while i starts at 0. The time differs from run to run, so
        // its type is checked and not its value.
        EXPECT_EQ(object.at("sample"), i + 1);
        EXPECT_EQ(object.at("values"), nlohmann::json::parse(R"({"exposure":20.0,"pu.hue":-5})"));
        EXPECT_TRUE(object.at("time").is_string());
    }
}

// ---- save and load ----

class ZmractlCliSettings : public ZmractlCli {
protected:
    // Moves six settings away from their defaults, so that a load which did nothing could not pass
    // ExpectTheDefaults. Each value here differs from the one expected there, and between them
    // they cover the sensor, the controller and both standard sets.
    void ChangeTheCamera() {
        ASSERT_EQ(Run({"set", "gain=5,exposure=30,color-gain=1:2:3,gpio2=7,pu.brightness=77,ct.zoom=5"})
                      .status,
                  kOk);
    }
    void ExpectTheDefaults() {
        // Code 0x10 is the exact 2. GainTwoIsHeldOneStepBelow shows that the command `gain 2` ends
        // one step lower, so a load that did the same would leave another code here. The register
        // is compared because a gain printed after rounding might hide it.
        EXPECT_EQ(Camera().SensorRegister(0, kSensorType0, 0x00), 0x10);  // gain 2 exactly
        EXPECT_EQ(Camera().SensorRegister(0, kSensorType0, 0x01), 0xE0);  // 480 lines
        EXPECT_EQ(Camera().ControllerRegister(0xF1CD), 64);
        EXPECT_EQ(Camera().ControllerRegister(0xF019), 0);
        EXPECT_EQ(Camera().StandardProperty(kProcAmpSet, 0), 10);
        EXPECT_EQ(Camera().StandardProperty(kCameraControlSet, 3), 100);
    }
};

TEST_F(ZmractlCliSettings, RoundTripRestoresAChangedCamera) {
    const RunResult saved = Run({"save", Path("cam.json")});
    ASSERT_EQ(saved.status, kOk) << saved.err;
    // 18 is the 13 standard properties that the camera has plus exposure, gain, color-gain and the
    // two gpio pins. accel cannot be set, and ae and awb cannot be read, so they have no place in
    // the file.
    EXPECT_EQ(saved.out, "save: 18 settings to " + Path("cam.json") + "\n");
    const nlohmann::json document = nlohmann::json::parse(FileText(Path("cam.json")));
    EXPECT_EQ(document.at("schema"), 1);
    EXPECT_EQ(document.at("settings").at("gain"), 2.0);
    EXPECT_FALSE(document.at("settings").contains("pu.gain")) << "the camera lacks it";

    ChangeTheCamera();
    Camera().ClearLog();
    const RunResult loaded = Run({"load", Path("cam.json")});
    ASSERT_EQ(loaded.status, kOk) << loaded.err;
    // "Read back different" counts settings that did not come back as the file has them. After a
    // save from the same camera it must be 0.
    EXPECT_EQ(loaded.out, "load: 18 settings from " + Path("cam.json") +
                              " written, 0 read back different\n");
    ExpectTheDefaults();
}

TEST_F(ZmractlCliSettings, StandardStreamsCarryTheDocument) {
    const RunResult saved = Run({"save", "-"});
    ASSERT_EQ(saved.status, kOk) << saved.err;
    // The document has to be the whole of standard output, with no summary line mixed in, or it
    // could not be parsed here or piped into the `load -` below.
    EXPECT_EQ(nlohmann::json::parse(saved.out).at("schema"), 1);
    ChangeTheCamera();
    const RunResult loaded = Run({"load", "-"}, saved.out);
    ASSERT_EQ(loaded.status, kOk) << loaded.err;
    EXPECT_EQ(loaded.out, "load: 18 settings from <stdin> written, 0 read back different\n");
    ExpectTheDefaults();
}

TEST_F(ZmractlCliSettings, LoadReportsWhatReadsBackDifferent) {
    // The names are in mixed case and one number has an exponent: 40.5e-1 is 4.05. The order in
    // the file, gain, focus, hue, is not the order of writing checked below.
    WriteFile(Path("few.json"),
              R"({"schema": 1, "settings": {"GAIN": 40.5e-1, "ct.focus": 3, "pu.hue": 1}})");
    const RunResult result = Run({"load", Path("few.json")});
    ASSERT_EQ(result.status, kOk) << result.err;
    // 4.05 is held as 4, the gain code's step there: rounding, not a difference.
    EXPECT_EQ(result.out, "load: gain: set 4.05 \u2192 camera holds 4\n"
                          "load: 3 settings from " + Path("few.json") +
                              " written, 0 read back different\n");
    // Standard properties go first, then the sensor values.
    std::vector<std::string> order;
    // Keeps the property writes and drops the rest of the traffic. Ids alone suffice here because
    // the two settings have different numbers, 2 and 6.
    for (const zmra::sim::TrafficEvent &event : Camera().Log()) {
        if (event.kind == zmra::sim::TrafficEvent::Kind::PropertySet) {
            order.push_back(std::to_string(event.id));
        }
    }
    EXPECT_EQ(order, (std::vector<std::string>{"2", "6"})) << "pu.hue, then ct.focus";
}

TEST_F(ZmractlCliSettings, SaveThenLoadInOneRun) {
    const std::string file = Path("one_run.json");
    const int before = Camera().SensorRegister(0, kSensorType0, 0x00);
    // When the line is checked, before anything runs, the file that `load` needs does not exist
    // yet. It is written by the `save` in front, so its contents can be checked only when the
    // load's turn comes.
    const RunResult result = Run({"save", file, "+", "gain", "4", "+", "load", file});
    ASSERT_EQ(result.status, kOk) << result.err;
    EXPECT_NE(result.out.find("load: 18 settings from " + file + " written"), std::string::npos) << result.out;
    EXPECT_EQ(Camera().SensorRegister(0, kSensorType0, 0x00), before) << "the saved gain put back";

    // A line's syntax is still checked before the first line runs.
    const RunResult mistake = Run({"save", Path("two.json"), "+", "load", Path("two.json"), "--dry-rn"});
    EXPECT_EQ(mistake.status, kBadInput);
    EXPECT_FALSE(fs::exists(Path("two.json")));
}

TEST_F(ZmractlCliSettings, OneSettingIsOneSetting) {
    WriteFile(Path("one.json"), R"({"schema": 1, "settings": {"gpio2": 5}})");
    const RunResult result = Run({"load", Path("one.json")});
    ASSERT_EQ(result.status, kOk) << result.err;
    // A count of one takes the singular, "1 setting".
    EXPECT_NE(result.out.find("load: 1 setting from "), std::string::npos) << result.out;
}

TEST_F(ZmractlCliSettings, DryRunWritesNothing) {
    ASSERT_EQ(Run({"save", Path("cam.json")}).status, kOk);
    ChangeTheCamera();
    // Clears away the traffic of the save and of the changes, so that the log holds what the dry
    // run did and nothing else.
    Camera().ClearLog();
    const RunResult result = Run({"load", "--dry-run", Path("cam.json")});
    ASSERT_EQ(result.status, kOk) << result.err;
    const std::vector<std::string> lines = Lines(result.out);
    // 18 lines, one for each setting in the order in which they would be written, and a summary.
    // Standard properties come first, so brightness leads and gpio2 closes the list.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines[0], "load: would set pu.brightness to 10");
    EXPECT_EQ(lines[17], "load: would set gpio2 to 0 (0x00)");
    EXPECT_EQ(lines[18], "load: 18 settings from " + Path("cam.json") +
                             " checked; --dry-run wrote nothing");
    // Reading the camera is allowed in a dry run and writing is not, so the log may have entries.
    // Property writes are looked for here, register writes below.
    for (const zmra::sim::TrafficEvent &event : Camera().Log()) {
        EXPECT_NE(event.kind, zmra::sim::TrafficEvent::Kind::PropertySet);
    }
    EXPECT_TRUE(Camera().RegisterOps().empty() ||
                std::none_of(Camera().RegisterOps().begin(), Camera().RegisterOps().end(),
                             [](const zmra::sim::RegisterOp &op) {
                                 return op.access == Access::Write;
                             }));
}

struct BadSettingsCase {
    const char *name;
    const char *text;
    // The part after the file's name; the test builds the rest of the line and compares the whole
    // of standard error.
    const char *message;
};

void PrintTo(const BadSettingsCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliBadSettings : public ZmractlCli,
                              public ::testing::WithParamInterface<BadSettingsCase> {};

TEST_P(ZmractlCliBadSettings, LeaveTheCameraUntouched) {
    WriteFile(Path("bad.json"), GetParam().text);
    // A good gpio command stands in front of the load. The file exists already, so its contents
    // are checked before the run begins, and the mistake in it has to stop the gpio command too.
    const RunResult result = Run({"gpio", "2", "9", "+", "load", Path("bad.json")});
    EXPECT_EQ(result.status, kBadInput);
    EXPECT_EQ(result.err, "zmractl: load: " + Path("bad.json") + ": " + GetParam().message + "\n");
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(Camera().Log().empty()) << "not even the command before it ran";
}

// A file is refused whole: in UnknownSetting and ValueOutOfRange the first entry is sound and must
// not be written either. Names are compared without regard to case, so "gain" and "GAIN" are the
// same setting twice; the message shows both in the usual spelling. A file saved for the other
// sensor type is refused until the option says so, even when it has no settings.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliBadSettings,
    ::testing::Values(
        BadSettingsCase{"OtherSchemaVersion", R"({"schema": 2, "settings": {"gain": 2}})",
                        "written with settings schema version 2; this zmractl reads version 1 only"},
        BadSettingsCase{"NoSchema", R"({"settings": {"gain": 2}})",
                        "no \"schema\" version: not a zmractl settings file"},
        BadSettingsCase{"CutShort", R"({"schema": 1, "settings": {"gain": 2, "pu.hue")",
                        "not valid JSON: parse error at line 1, column 47: syntax error while "
                        "parsing object separator - unexpected end of input; expected ':'"},
        BadSettingsCase{"NotAnObject", "[1, 2]", "not a JSON object"},
        BadSettingsCase{"UnknownSetting", R"({"schema": 1, "settings": {"pu.hue": 1, "gian": 2}})",
                        "unknown setting \"gian\" (did you mean 'gain'?)"},
        BadSettingsCase{"ValueOutOfRange",
                        R"({"schema": 1, "settings": {"pu.hue": 1, "gpio1": 300}})",
                        "setting gpio1: '300' is outside 0 to 255"},
        BadSettingsCase{"WrongType", R"({"schema": 1, "settings": {"color-gain": 1}})",
                        "setting color-gain: not an array of three numbers"},
        BadSettingsCase{"ReadOnly", R"({"schema": 1, "settings": {"accel": [1, 2, 3]}})",
                        "\"accel\" cannot be loaded: it is read only"},
        BadSettingsCase{"OtherSensorType", R"({"schema": 1, "sensor-type": 1, "settings": {}})",
                        "saved with sensor type 1; give --sensor-type 1 to load it"},
        BadSettingsCase{"NamedTwice", R"({"schema": 1, "settings": {"gain": 2, "GAIN": 3}})",
                        "\"gain\" and \"gain\" name the same setting"}),
    [](const ::testing::TestParamInfo<BadSettingsCase> &info) {
        return std::string(info.param.name);
    });

// ---- Flash: standard streams, links, special files, verify ----

TEST_F(ZmractlCli, FlashDashIsStandardOutputAndStandardInput) {
    const RunResult read = Run({"flash", "read", "-"});
    ASSERT_EQ(read.status, kOk) << read.err;
    // Exactly 256 bytes: no heading and no line end may be mixed with the data on standard output.
    ASSERT_EQ(read.out.size(), 256u);
    EXPECT_EQ(read.out.substr(0, 8), "zMRA-SIM");
    // "-" means the stream. Taken as a file name it would have made a file called "-" in the
    // current directory.
    EXPECT_FALSE(fs::exists("-"));

    const RunResult write = Run({"flash", "write", "-", "--verify"}, std::string("\x01\x02\x03", 3));
    ASSERT_EQ(write.status, kOk) << write.err;
    EXPECT_EQ(Lines(write.out)[0], "flash write: 3 bytes from <stdin> at offset 0, read back and verified:");
    // The last of the three bytes, so the write went to its end. --verify has already compared
    // what it read back, and this looks at the camera itself.
    EXPECT_EQ(Camera().FlashArea(200)[2], 3);
}

TEST_F(ZmractlCli, FlashReadWritesThroughASymlink) {
    WriteFile(Path("target.bin"), "old");
    fs::permissions(Path("target.bin"), fs::perms::owner_read | fs::perms::owner_write);
    // zmractl leaves an old file whole when a read fails. Putting a new file at the link's own
    // path would turn the link into a plain file and leave its target old, so the link has to be
    // followed first.
    fs::create_symlink(Path("target.bin"), Path("link.bin"));
    const RunResult result = Run({"flash", "read", Path("link.bin")});
    ASSERT_EQ(result.status, kOk) << result.err;
    EXPECT_TRUE(fs::is_symlink(Path("link.bin"))) << "the link stays a link";
    EXPECT_EQ(FileText(Path("target.bin")).size(), 256u);
    // The mode was narrowed to read and write for the owner. The new contents must keep it, or a
    // private file would become readable to others.
    EXPECT_EQ(fs::status(Path("target.bin")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(ZmractlCli, FlashReadRefusesDirectoriesAndDevices) {
    fs::create_directory(Path("folder"));
    fs::create_symlink(Path("folder"), Path("to_folder"));
    // A directory, a link to one and a device. The common part ": is a" fits the messages of all
    // three, and the empty log below shows that the target is checked before the flash is read.
    for (const std::string &target : {Path("folder"), Path("to_folder"), std::string("/dev/null")}) {
        const RunResult result = Run({"flash", "read", target});
        EXPECT_EQ(result.status, kFileError) << target;
        EXPECT_NE(result.err.find(target + ": is a"), std::string::npos) << result.err;
    }
    EXPECT_TRUE(Camera().Log().empty());
}

TEST_F(ZmractlCli, FlashWriteVerifyCatchesAFlashThatKeepsNothing) {
    // The area begins with "zMRA-SIM area", so the first eight of these nine bytes equal what is
    // there already. When the flash keeps nothing, just the byte at offset 8 differs: it reads
    // 0x20, a blank, where 0x21, an exclamation mark, was written.
    WriteFile(Path("in.bin"), "zMRA-SIM!");
    Camera().SetFlashKeepsWrites(false);
    const RunResult result = Run({"flash", "write", "--verify", Path("in.bin")});
    EXPECT_EQ(result.status, kCameraFailure);
    EXPECT_EQ(result.err,
              "zmractl: flash write: verify failed: 1 of 9 bytes differ; offset 0x08 reads 0x20, "
              "written 0x21\n");
    // The mutex has to be given back after a failed verify, as after a write that worked.
    EXPECT_FALSE(Camera().MutexHeld());
}

// ---- JSON for every failure ----

struct JsonFailureCase {
    const char *name;
    std::vector<std::string> args;
    int exit;
    // The same text is expected in the JSON object and, with "zmractl: " in front and a line end
    // behind, on standard error.
    const char *error;
};

void PrintTo(const JsonFailureCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlCliJsonFailures : public ZmractlCli,
                               public ::testing::WithParamInterface<JsonFailureCase> {};

TEST_P(ZmractlCliJsonFailures, AreOneObjectOnStandardOutput) {
    const RunResult result = Run(GetParam().args);
    EXPECT_EQ(result.status, GetParam().exit);
    // One object and no more, so that a program reading the output can parse it without searching.
    // This holds even when the command line itself could not be understood.
    ASSERT_EQ(Lines(result.out).size(), 1u) << result.out;
    const nlohmann::json object = nlohmann::json::parse(result.out);
    EXPECT_EQ(object.at("ok"), false);
    EXPECT_EQ(object.at("exit"), GetParam().exit);
    EXPECT_EQ(object.at("error"), GetParam().error);
    EXPECT_EQ(object.at("schema"), 1);
    EXPECT_EQ(result.err, std::string("zmractl: ") + GetParam().error + "\n");
}

// The rows fail at different depths: at a global option, at the command's name, at its own
// options, at a missing, extra or unreadable argument, and at a file. --json must already be in
// force for the earliest of them.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlCliJsonFailures,
    ::testing::Values(
        JsonFailureCase{"UnknownGlobalOption", {"--json", "--frob"}, kBadInput,
                        "unknown option '--frob' (zmractl --help lists them)"},
        JsonFailureCase{"GlobalValueOutOfRange", {"--json", "--sensor", "3", "gain"}, kBadInput,
                        "--sensor: '3' is outside 0 to 2"},
        JsonFailureCase{"UnknownCommand", {"--json", "frob"}, kBadInput,
                        "unknown command 'frob' (zmractl --help lists them)"},
        JsonFailureCase{"CommandOption", {"--json", "exposure", "--frob"}, kBadInput,
                        "exposure: unknown option '--frob'"},
        JsonFailureCase{"ExtraArgument", {"--json", "list", "extra"}, kBadInput,
                        "list: unexpected argument 'extra'"},
        JsonFailureCase{"MissingArgument", {"--json", "gpio"}, kBadInput,
                        "gpio: pin is missing: type zmractl gpio PIN [VALUE]"},
        JsonFailureCase{"NotANumber", {"--json", "gain", "x"}, kBadInput,
                        "gain: 'x' is not a number"},
        JsonFailureCase{"MissingFile", {"--json", "flash", "write", "/nonexistent"}, kFileError,
                        "flash write: /nonexistent: no such file"}),
    [](const ::testing::TestParamInfo<JsonFailureCase> &info) {
        return std::string(info.param.name);
    });

// ---- Scripts ----

TEST_F(ZmractlCli, ScriptCommentsStartAtAHashOutsideQuotes) {
    const RunResult result = Run({"run", "-"},
                                 "gpio 2 7   # the trigger pin\n"
                                 "pu \"white#balance\" 5000 # a quoted # is no comment\n"
                                 "  # a whole comment line\n"
                                 "gpio 1#no blank needed\n");
    ASSERT_EQ(result.status, kBadInput) << "white#balance is no property";
    EXPECT_NE(result.err.find("<stdin>:2: pu: unknown property 'white#balance'"), std::string::npos)
        << result.err;

    // A "#" starts a comment even with no blank before it, so "1#x" is the argument 1. Single
    // quotes work like double ones, around the command's name too.
    const RunResult fine = Run({"run", "-"}, "gpio 2 7   # the trigger pin\n'gpio' 1#x\n");
    ASSERT_EQ(fine.status, kOk) << fine.err;
    EXPECT_EQ(fine.out, "gpio 2: set 7 (0x07) \u2192 camera holds 7 (0x07)\ngpio 1: 1 (0x01)\n");
}

TEST_F(ZmractlCli, NestedRunOfStandardInputIsRefused) {
    // The script is itself being read from standard input, so nothing is left there for a second
    // script. It is refused during the check: the gpio line before it leaves no trace in the log.
    const RunResult result = Run({"run", "-"}, "gpio 2 7\nrun -\n");
    EXPECT_EQ(result.status, kBadInput);
    EXPECT_EQ(result.err,
              "zmractl: <stdin>:2: run: standard input is already a script (run -); it cannot "
              "also be a script (run -)\n");
    EXPECT_TRUE(Camera().Log().empty());

    // The same rule for data: `flash write -` would have to take its bytes from the stream that
    // holds the script. The message says which two uses collide.
    const RunResult data = Run({"run", "-"}, "flash write -\n");
    EXPECT_EQ(data.status, kBadInput);
    EXPECT_NE(data.err.find("cannot also be flash data (flash write -)"), std::string::npos)
        << data.err;
}

TEST_F(ZmractlCli, UnbalancedQuoteNamesTheLine) {
    WriteFile(Path("s.txt"), "gpio 2 7\n\npu 'white balance 5000\n");
    const RunResult result = Run({"run", Path("s.txt")});
    EXPECT_EQ(result.status, kBadInput);
    // Blank lines count, so the line named is 3, as an editor shows it.
    EXPECT_EQ(result.err, "zmractl: " + Path("s.txt") + ":3: a single quote is not closed\n");
    EXPECT_TRUE(Camera().Log().empty());
}

// ---- Temporary files under signals ----

TEST(ZmractlTemporaryFile, IsRemovedWhenASignalEndsTheProcess) {
    for (int signal : {SIGINT, SIGTERM}) {
        // The signal number is part of the name, so the two rounds use different files and one
        // cannot hide a leftover of the other.
        const fs::path path = fs::temp_directory_path() /
                              ("zmractl_partial_" + std::to_string(getpid()) + "_" +
                               std::to_string(signal));
        // The block runs in a child process, because the signal ends whoever raises it.
        // KilledBySignal asks for real death by that signal: removing the file and then calling
        // exit, even with 128 plus the number, would not pass. The destructor of `temporary`
        // cannot be what removes the file, since the process ends inside raise.
        EXPECT_EXIT(
            {
                zmractl::TemporaryFile temporary(path);
                WriteFile(path, "partial");
                std::raise(signal);
            },
            ::testing::KilledBySignal(signal), "");
        // Checked in the parent, after the child is gone. The remove below tidies up when this
        // check has failed.
        EXPECT_FALSE(fs::exists(path)) << "signal " << signal;
        fs::remove(path);
    }
}

// ---- Completion ----

TEST_F(ZmractlCli, CompletionListsEveryCommand) {
    const RunResult result = Run({"completion", "bash"});
    ASSERT_EQ(result.status, kOk) << result.err;
    for (const zmractl::CommandEntry &entry : zmractl::Commands()) {
        // The blanks on both sides make it a whole word, so a short name is not found inside a
        // longer one.
        EXPECT_NE(result.out.find(" " + entry.name + " "), std::string::npos) << entry.name;
    }
    for (const char *part : {"complete -F _zmractl zmractl", "pu.brightness", "--json"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
    }
}

// ---- README and --help agree ----

// The written man page keeps up with the tool: a SYNOPSIS line for every
// command, every global option, and the sections a reader looks for.
TEST_F(ZmractlCli, ManPageHasEveryCommandOptionAndSection) {
    const std::string page = FileText(ZMRA_MAN_PAGE);
    // Man pages write a hyphen as a backslash and a minus, so "color-gain" is looked for as
    // "color\-gain" and "--json" as "\-\-json".
    auto troff = [](std::string word) {
        std::string escaped;
        for (char c : word) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
        return escaped;
    };
    // The names come from zmractl's own tables, so a new command or global option fails this test
    // until the man page has it.
    for (const zmractl::CommandEntry &entry : zmractl::Commands()) {
        EXPECT_NE(page.find(".B zmractl " + troff(entry.name)), std::string::npos) << entry.name;
    }
    for (const std::string &option : zmractl::GlobalOptionWords()) {
        EXPECT_NE(page.find(troff(option)), std::string::npos) << option;
    }
    for (const char *section : {".SH SYNOPSIS", ".SH OPTIONS", ".SH COMMANDS", ".SH ENVIRONMENT", ".SH FILES",
                                ".SH EXIT STATUS", ".SH EXAMPLES", ".SH SEE ALSO", ".B ZMRA_SIM", ".B ZMRA_LIBRARY",
                                ".B XDG_CONFIG_HOME"}) {
        EXPECT_NE(page.find(section), std::string::npos) << section;
    }
}

TEST_F(ZmractlCli, ReadmeGivesTheRangesAndCommandsOfTheHelp) {
    const std::string readme = FileText(ZMRA_README);
    for (const zmractl::Control &control : zmractl::AllControls()) {
        // The README is searched for the ranges of zmractl's own controls; the standard properties
        // are left out.
        if (control.group == zmractl::ControlGroup::Standard) continue;
        EXPECT_NE(readme.find("| " + control.range + " |"), std::string::npos) << control.name;
    }
    const RunResult help = Run({"--help"});
    for (const zmractl::CommandEntry &entry : zmractl::Commands()) {
        // Two blanks in front and one behind fit an entry in the help's list of commands, and not
        // a mention in a sentence.
        EXPECT_NE(help.out.find("  " + entry.name + " "), std::string::npos) << entry.name;
        // In the README a command stands in backquotes, either followed by its arguments or by
        // itself; one of the two forms is enough.
        EXPECT_TRUE(readme.find("`" + entry.name + " ") != std::string::npos ||
                    readme.find("`" + entry.name + "`") != std::string::npos)
            << entry.name;
    }
}

}  // namespace
