// The standard properties' ranges on Windows, under Wine: zmractl run in
// the test's own process against the simulated camera's COM server, which
// the system device enumerator hands out. The ranges come from the capture
// filter's IAMVideoProcAmp and IAMCameraControl, so the test reads what
// those interfaces were asked and that every reference was given back. Each
// listing and each range query opens the camera anew, so the cameras are
// prepared (and collected) as the server creates them.
#include "cli/zmractl.h"
#include "com_server/sim_com_server.h"
#include "host/sim_cameras.h"
#include "sim_camera.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zmra::sim::Fault;
using zmra::sim::SimCamera;
using zmra::sim::StandardRange;
using Kind = zmra::sim::TrafficEvent::Kind;

constexpr int kOk = 0;
constexpr int kBadInput = 2;

// The sets, which are also the interfaces' ids, as the system numbers them.
const GUID kProcAmpSet = {
    0xC6E13360u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
const GUID kCameraControlSet = {
    0xC6E13370u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
constexpr ULONG kBrightness = 0;
constexpr ULONG kContrast = 1;
constexpr ULONG kWhiteBalance = 7;
constexpr ULONG kPowerLineFrequency = 13;
constexpr LONG kFlagAuto = 0x1;

std::function<void(SimCamera &)> g_prepare;
std::vector<SimCamera *> g_cameras;

void PrepareCamera(SimCamera *camera) {
    g_cameras.push_back(camera);
    camera->SetLogging(true);
    if (g_prepare) g_prepare(*camera);
    camera->ClearLog();
}

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// The text after the name column of the line that starts with `name`.
std::string LineOf(const std::string &text, const std::string &name) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(name + " ", 0) != 0) continue;
        const size_t value = line.find_first_not_of(' ', name.size());
        return value == std::string::npos ? std::string() : line.substr(value);
    }
    return "(no line for " + name + ")";
}

class WindowsRanges : public ::testing::Test {
protected:
    void SetUp() override {
        sims_ = std::make_unique<zmractl::SimCameras>(1);
        g_cameras.clear();
        g_prepare = nullptr;
        ZmraSimServer_SetCameraSetup(&PrepareCamera);
    }
    void TearDown() override {
        ZmraSimServer_SetCameraSetup(nullptr);
        g_prepare = nullptr;
        sims_.reset();
    }

    // zmractl ARGS with the library next to the test, as zmractl finds it.
    // Afterwards the library is unloaded: every camera opened during the
    // run holds only the server's own reference.
    Finished Run(std::vector<std::string> args) {
        std::istringstream in;
        std::ostringstream out;
        std::ostringstream err;
        zmractl::Console console{in, out, err, false};
        Finished finished;
        finished.status = zmractl::RunZmractl(args, console);
        finished.out = out.str();
        finished.err = err.str();
        EXPECT_FALSE(g_cameras.empty()) << "no camera was opened";
        for (size_t i = 0; i < g_cameras.size(); ++i)
            EXPECT_EQ(g_cameras[i]->RefCount(), 1u) << "camera opened " << i << " of " << g_cameras.size();
        return finished;
    }

    // Every call of `kind` the opened cameras received, for property `id`
    // of `set`, with its result.
    static std::vector<HRESULT> Calls(Kind kind, const GUID &set, ULONG id) {
        std::vector<HRESULT> results;
        for (SimCamera *camera : g_cameras) {
            for (const auto &event : camera->Log()) {
                if (event.kind == kind && IsEqualGUID(event.set, set) && event.id == id)
                    results.push_back(event.result);
            }
        }
        return results;
    }
    static size_t InterfaceRequests(const GUID &iid) {
        size_t count = 0;
        for (SimCamera *camera : g_cameras) {
            for (const auto &event : camera->Log())
                count += event.kind == Kind::QueryInterface && IsEqualGUID(event.iid, iid);
        }
        return count;
    }
    static std::vector<LONG> ValuesSet(const GUID &set, ULONG id) {
        std::vector<LONG> values;
        for (SimCamera *camera : g_cameras) {
            for (const auto &event : camera->Log()) {
                if (event.kind == Kind::PropertySet && IsEqualGUID(event.set, set) && event.id == id &&
                    event.payload.size() >= 28)
                    values.push_back(static_cast<LONG>(event.payload[24] | event.payload[25] << 8 |
                                                       event.payload[26] << 16 |
                                                       static_cast<uint32_t>(event.payload[27]) << 24));
            }
        }
        return values;
    }

    std::unique_ptr<zmractl::SimCameras> sims_;
};

TEST_F(WindowsRanges, ControlsShowWhatGetRangeGives) {
    g_prepare = [](SimCamera &camera) {
        // A menu, and a property its automatic mode holds now.
        camera.SetStandardProperty(kProcAmpSet, kPowerLineFrequency, 1);
        camera.SetStandardPropertyRange(kProcAmpSet, kPowerLineFrequency, StandardRange{0, 2, 1, 2, false});
        camera.ControlSet(kProcAmpSet, kWhiteBalance, 0, kFlagAuto);
    };
    const Finished controls = Run({"controls"});
    ASSERT_EQ(controls.status, kOk) << controls.err;
    EXPECT_EQ(LineOf(controls.out, "pu.brightness (0)"), "10  min=-64 max=64 step=1 default=10");
    EXPECT_EQ(LineOf(controls.out, "pu.white-balance (7)"),
              "4600  min=2800 max=6500 step=10 default=4600 flags=inactive,auto");
    EXPECT_EQ(LineOf(controls.out, "pu.powerline-frequency (13)"),
              "1 (50 Hz)  min=0 max=2 step=1 default=2 menu: 0 Disabled, 1 50 Hz, 2 60 Hz");
    EXPECT_EQ(LineOf(controls.out, "ct.exposure (4)"), "-6  min=-13 max=-1 step=1 default=-6 flags=auto");
    EXPECT_EQ(LineOf(controls.out, "ct.zoom (3)"), "100  min=100 max=400 step=1 default=100");

    // Asked of the filter's own interfaces, once per listed property.
    EXPECT_EQ(Calls(Kind::ControlRange, kProcAmpSet, kBrightness), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(Calls(Kind::ControlRange, kCameraControlSet, 4), std::vector<HRESULT>{S_OK});
    EXPECT_EQ(InterfaceRequests(kProcAmpSet), 1u);
    EXPECT_EQ(InterfaceRequests(kCameraControlSet), 1u);
    // A property the camera lacks has no range and is not listed.
    EXPECT_EQ(Calls(Kind::ControlRange, kProcAmpSet, 9), std::vector<HRESULT>{static_cast<HRESULT>(0x80070490)});
    EXPECT_EQ(controls.out.find("pu.gain"), std::string::npos);

    const Finished json = Run({"--json", "controls"});
    ASSERT_EQ(json.status, kOk) << json.err;
    EXPECT_NE(json.out.find(R"("range":{"auto":false,"default":10,"inactive":false,"max":64,"min":-64,)"),
              std::string::npos)
        << json.out;
    EXPECT_NE(json.out.find(R"("menu":[{"name":"Disabled","value":0},{"name":"50 Hz","value":1})"),
              std::string::npos);
}

TEST_F(WindowsRanges, ASetOutsideTheRangeIsRefusedAndAStepReportsItsClamp) {
    const Finished outside = Run({"set", "pu.brightness=65"});
    EXPECT_EQ(outside.status, kBadInput);
    EXPECT_NE(outside.err.find("pu.brightness: '65' is outside -64 to 64 (the camera's range)"), std::string::npos)
        << outside.err;
    EXPECT_TRUE(ValuesSet(kProcAmpSet, kBrightness).empty()) << "nothing written";

    const Finished below = Run({"pu", "contrast", "-1"});
    EXPECT_EQ(below.status, kBadInput);
    EXPECT_NE(below.err.find("'-1' is outside 0 to 95 (the camera's range)"), std::string::npos) << below.err;

    // The camera keeps a white balance on its step of 10.
    const Finished stepped = Run({"pu", "white-balance", "4605"});
    EXPECT_EQ(stepped.status, kOk) << stepped.err;
    EXPECT_EQ(stepped.out, "pu white-balance (7): set 4605 \u2192 clamped to 4610\n");
    EXPECT_EQ(ValuesSet(kProcAmpSet, kWhiteBalance), std::vector<LONG>{4605}) << "sent as asked";

    const Finished inside = Run({"set", "pu.brightness=-64"});
    EXPECT_EQ(inside.status, kOk) << inside.err;
    EXPECT_EQ(inside.out, "pu.brightness: set -64 \u2192 camera holds -64\n");
}

// Without the interfaces, or when GetRange fails, there is no range: the
// properties are listed as the library reads them and a set is not held
// to a range.
struct NoRangeCase {
    const char *name;
    std::function<void(SimCamera &)> prepare;
};

void PrintTo(const NoRangeCase &c, std::ostream *os) { *os << c.name; }

class WindowsNoRange : public WindowsRanges, public ::testing::WithParamInterface<NoRangeCase> {};

TEST_P(WindowsNoRange, ListsThePropertiesWithoutRanges) {
    g_prepare = GetParam().prepare;
    const Finished controls = Run({"controls"});
    ASSERT_EQ(controls.status, kOk) << controls.err;
    EXPECT_EQ(LineOf(controls.out, "pu.brightness (0)"), "10");
    EXPECT_EQ(LineOf(controls.out, "ct.exposure (4)"), "-6");
    EXPECT_EQ(controls.out.find("min="), std::string::npos) << controls.out;

    const Finished set = Run({"set", "pu.brightness=256"});
    EXPECT_EQ(set.status, kOk) << set.err;
    EXPECT_EQ(ValuesSet(kProcAmpSet, kBrightness), std::vector<LONG>{256});
}

void WithoutInterfaces(SimCamera &camera, HRESULT answer, bool provide) {
    camera.OverrideInterface(kProcAmpSet, answer, provide);
    camera.OverrideInterface(kCameraControlSet, answer, provide);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WindowsNoRange,
    ::testing::Values(
        NoRangeCase{"NoInterfaces", [](SimCamera &camera) { WithoutInterfaces(camera, E_NOINTERFACE, false); }},
        // A pointer handed out with S_FALSE is not used, and is released.
        NoRangeCase{"FalseWithPointer", [](SimCamera &camera) { WithoutInterfaces(camera, S_FALSE, true); }},
        NoRangeCase{"GetRangeFails",
                    [](SimCamera &camera) {
                        Fault fault;
                        fault.on = Fault::On::ControlRange;
                        camera.InjectFault(fault);
                    }}),
    [](const ::testing::TestParamInfo<NoRangeCase> &info) { return std::string(info.param.name); });

// Each set has its own interface: a filter without IAMCameraControl still
// gives the processing unit's ranges.
TEST_F(WindowsRanges, EachSetComesFromItsOwnInterface) {
    g_prepare = [](SimCamera &camera) { camera.OverrideInterface(kCameraControlSet, E_NOINTERFACE); };
    const Finished controls = Run({"controls"});
    ASSERT_EQ(controls.status, kOk) << controls.err;
    EXPECT_EQ(LineOf(controls.out, "pu.contrast (1)"), "32  min=0 max=95 step=1 default=32");
    EXPECT_EQ(LineOf(controls.out, "ct.exposure (4)"), "-6");
    EXPECT_TRUE(Calls(Kind::ControlRange, kCameraControlSet, 4).empty());
}

// GetRange failing for one property costs that property its range only.
TEST_F(WindowsRanges, AFailedGetRangeLeavesTheOtherRanges) {
    g_prepare = [](SimCamera &camera) {
        Fault fault;
        fault.on = Fault::On::ControlRange;
        fault.selector = kBrightness;
        fault.result = E_FAIL;
        camera.InjectFault(fault);
    };
    const Finished controls = Run({"controls"});
    ASSERT_EQ(controls.status, kOk) << controls.err;
    EXPECT_EQ(LineOf(controls.out, "pu.brightness (0)"), "10");
    EXPECT_EQ(LineOf(controls.out, "pu.contrast (1)"), "32  min=0 max=95 step=1 default=32");
    EXPECT_EQ(Calls(Kind::ControlRange, kProcAmpSet, kBrightness), std::vector<HRESULT>{E_FAIL});
    EXPECT_EQ(Calls(Kind::ControlRange, kProcAmpSet, kContrast), std::vector<HRESULT>{S_OK});
}

}  // namespace
