// Which camera a command reaches: cameras that the test plugs in itself,
// with the serial numbers, ports and nodes it chooses, run through zmractl in
// the test's own process. What each camera saw is read from its traffic log.
#include "cli/zmractl.h"
#include "host/system_listing.h"
#include "service/camera_identity.h"
#include "service/failure.h"
#include "platform/linux/device_registry.h"
#include "sim_camera.h"
#include "sim_camera_names.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

namespace {

using zmra::sim::Access;
using zmra::sim::SimCamera;
using zmra::sim::Space;
using zmra::sim::TrafficEvent;

constexpr int kOk = 0;
constexpr int kBadInput = 2;
constexpr int kCameraGone = 6;

// One camera as a test describes it. The pointers must not be null, since the serial's first
// character is read to see whether there is one.
struct Plugged {
    const char *name;
    const char *port;
    const char *serial;  // "" for none
    const char *node;
};

struct RunResult {
    int status = -1;
    std::string out;
    std::string err;
};

// Turns each char into one UTF-16 unit, which is right for ASCII only; the names, paths and
// serials in these tests keep to that.
std::u16string Wide(const std::string &text) { return std::u16string(text.begin(), text.end()); }

// Plugs simulated cameras into the process-wide device registry and runs zmractl against them. A
// camera's position in Plug is its index for Camera and Unplug, and it keeps that index after
// another is unplugged, although its index in zmractl's list moves up.
class ZmractlIdentity : public ::testing::Test {
protected:
    void TearDown() override {
        // The registry is emptied first because its open callbacks hold bare pointers to the
        // cameras, which may be gone after Release. It also outlives the test, so devices left in
        // it would show up in the next one.
        zmra::platform::ClearVideoInputDevices();
        for (SimCamera *camera : cameras_) camera->Release();
    }

    // Plugs the cameras in, in this order; all of the same model.
    void Plug(const std::vector<Plugged> &cameras) {
        for (const Plugged &plugged : cameras) {
            // The reference that comes with a new camera belongs to the fixture until TearDown
            // releases it, so logs and registers can still be read after the camera is unplugged.
            SimCamera *camera = SimCamera::Create();
            cameras_.push_back(camera);
            zmra::platform::VideoInputDevice device;
            device.friendlyName = Wide(plugged.name);
            // The path carries the serial or, without one, the port: the first twin gets
            // ...&mi_00#1-1#{...}. The two cameras in kMixed that share SN-A therefore get the
            // same path, and only port and node tell them apart.
            const std::string instance = *plugged.serial ? plugged.serial : plugged.port;
            device.devicePath = Wide("\\\\?\\usb#vid_1d6b&pid_0102&mi_00#" + instance +
                                     "#{65e8773d-8f56-11d0-a3b9-00a0c9223196}\\global");
            if (*plugged.serial) device.serialNumber = plugged.serial;
            device.usbPort = plugged.port;
            device.videoNode = plugged.node;
            // The pointer is captured by value, since the loop's variable is gone by the time a
            // filter is opened. By COM's rule the caller releases what it receives, so each
            // opening adds a reference; otherwise that release would use up the fixture's own.
            device.open = [camera](IBaseFilter **filter) {
                camera->AddRef();
                *filter = camera;
                return S_OK;
            };
            ids_.push_back(zmra::platform::RegisterVideoInputDevice(device));
        }
    }

    // Takes the device out of the registry and nothing more. The camera object lives on, which
    // lets a test prove that an unplugged camera saw no request.
    void Unplug(size_t index) { zmra::platform::UnregisterVideoInputDevice(ids_.at(index)); }

    RunResult Run(std::vector<std::string> args) {
        // The library goes in front of the caller's words, so a test writes only the options and
        // the command it is about.
        args.insert(args.begin(), {"--library", ZMRA_LIBRARY_PATH});
        std::istringstream in;
        std::ostringstream out, err;
        // Each run gets fresh streams with an empty input, and one run's output cannot mix with
        // the next one's. The status is what RunZmractl returns, since no process is started.
        zmractl::Console console{in, out, err, false};
        RunResult result;
        result.status = zmractl::RunZmractl(args, console);
        result.out = out.str();
        result.err = err.str();
        return result;
    }

    SimCamera &Camera(size_t index) { return *cameras_.at(index); }

    // Requests the camera answered: register and flash transfers, standard
    // properties (what enumeration does to a filter is not among them).
    static size_t Requests(const SimCamera &camera) {
        // begin and end come from two calls, so Log() has to return a reference to one container;
        // the same holds for RegisterOps() below.
        return static_cast<size_t>(std::count_if(camera.Log().begin(), camera.Log().end(), [](const TrafficEvent &event) {
            return event.kind == TrafficEvent::Kind::KsProperty || event.kind == TrafficEvent::Kind::PropertyGet ||
                   event.kind == TrafficEvent::Kind::PropertySet;
        }));
    }
    // A read does not count: a command may look at a sensor without changing it, and the tests
    // want proof that the set arrived.
    static bool SensorWritten(const SimCamera &camera) {
        return std::any_of(camera.RegisterOps().begin(), camera.RegisterOps().end(), [](const zmra::sim::RegisterOp &op) {
            return op.space == Space::Sensor && op.access == Access::Write;
        });
    }

    std::vector<SimCamera *> cameras_;
    std::vector<int> ids_;
};

// Same name and no serial, so nothing but port and node differs. The first entry is index 0 in the
// list.
const std::vector<Plugged> kTwins = {
    {"zMRA USB Camera", "1-1", "", "/dev/video0"},
    {"zMRA USB Camera", "1-2", "", "/dev/video2"},
};

TEST_F(ZmractlIdentity, IdenticalCamerasAreToldApartByTheirPorts) {
    Plug(kTwins);
    const RunResult list = Run({"--json", "list"});
    ASSERT_EQ(list.status, kOk) << list.err;
    const nlohmann::json devices = nlohmann::json::parse(list.out).at("devices");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].at("identity"), "port:1-1");
    EXPECT_EQ(devices[1].at("identity"), "port:1-2");
    EXPECT_EQ(devices[1].at("node"), "/dev/video2");
    // A missing serial is JSON null, not an empty string, so a script can tell it from a serial
    // that was read.
    EXPECT_EQ(devices[1].at("serial"), nullptr);
    EXPECT_EQ(devices[0].at("name"), devices[1].at("name"));
}

struct WordCase {
    const char *label;
    std::vector<Plugged> cameras;
    std::string word;
    size_t reached;  // the camera that must see the set; no other sees a request
    const char *identity;  // the reached camera's
};
void PrintTo(const WordCase &c, std::ostream *os) { *os << c.label; }

// Joins the fixture with a parameter, so the same Plug and Run serve both the tables and the plain
// tests.
class ZmractlDeviceWords : public ZmractlIdentity, public ::testing::WithParamInterface<WordCase> {};

TEST_P(ZmractlDeviceWords, ReachOnlyTheCameraTheyName) {
    const WordCase &c = GetParam();
    Plug(c.cameras);
    const RunResult result = Run({"--json", "-d", c.word, "set", "exposure=10"});
    ASSERT_EQ(result.status, kOk) << result.err;
    const nlohmann::json object = nlohmann::json::parse(result.out);
    // Whatever word was given, the answer names the camera by its identity: the bare port 3-1.4
    // comes back as serial:SN-C.
    EXPECT_EQ(object.at("device"), c.identity);
    for (size_t i = 0; i < c.cameras.size(); ++i) {
        if (i == c.reached) {
            EXPECT_TRUE(SensorWritten(Camera(i))) << "camera " << i;
        } else {
            // Stricter than asking for no write: even a read sent to the wrong camera fails the
            // case, for instance one made to find out which camera is meant.
            EXPECT_EQ(Requests(Camera(i)), 0u) << "camera " << i;
        }
    }
}

// Two cameras have the same serial and one has its own, so that a serial is tried both as an
// identity and as a word that is not enough.
const std::vector<Plugged> kMixed = {
    {"zMRA USB Camera", "1-1", "SN-A", "/dev/video0"},
    {"zMRA USB Camera", "1-2", "SN-A", "/dev/video2"},  // a serial two cameras share says nothing
    {"Bench Camera", "3-1.4", "SN-C", "/dev/video4"},
};

// An identity is the serial where only one camera has it, and the port otherwise. "1" is an index
// counted from 0 and so the second camera, while "1-1" is a port. "bench" reaches "Bench Camera",
// so part of a name is enough and case does not count.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZmractlDeviceWords,
    ::testing::Values(WordCase{"PortIdentity", kTwins, "port:1-2", 1, "port:1-2"},
                      WordCase{"BarePort", kTwins, "1-1", 0, "port:1-1"},
                      WordCase{"Index", kTwins, "1", 1, "port:1-2"},
                      WordCase{"Node", kTwins, "/dev/video2", 1, "port:1-2"},
                      WordCase{"SharedSerialFallsBackToThePort", kMixed, "port:1-2", 1, "port:1-2"},
                      WordCase{"UniqueSerial", kMixed, "serial:SN-C", 2, "serial:SN-C"},
                      WordCase{"BareSerial", kMixed, "SN-C", 2, "serial:SN-C"},
                      WordCase{"HubPort", kMixed, "3-1.4", 2, "serial:SN-C"},
                      WordCase{"NamePart", kMixed, "bench", 2, "serial:SN-C"}),
    [](const ::testing::TestParamInfo<WordCase> &info) { return std::string(info.param.label); });

// A word that must not select a camera, with the status and a part of the message it has to give.
struct RefusedCase {
    const char *label;
    std::string word;
    int status;
    const char *message;
};
void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.label; }

class ZmractlRefusedWords : public ZmractlIdentity, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ZmractlRefusedWords, ListTheCandidatesAndReachNoCamera) {
    const RefusedCase &c = GetParam();
    Plug(kMixed);
    const RunResult result = Run({"-d", c.word, "set", "exposure=10"});
    EXPECT_EQ(result.status, c.status);
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
    // The candidates are asked for only where the word itself was wrong. port:1-2 serves as the
    // probe because it is the identity of a camera whose serial is shared.
    if (c.status == kBadInput) {
        EXPECT_NE(result.err.find("port:1-2"), std::string::npos) << "candidates: " << result.err;
    }
    for (size_t i = 0; i < kMixed.size(); ++i) EXPECT_EQ(Requests(Camera(i)), 0u) << "camera " << i;
}

// Three cameras have the indices 0 to 2, so "3" is one too many. port:9-9 has the form of an
// identity and may name a camera that has since been unplugged, so it ends with 6, camera gone,
// while a word that fits nothing ends with 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZmractlRefusedWords,
    ::testing::Values(RefusedCase{"AmbiguousName", "zmra", kBadInput, "--device zmra names 2 cameras"},
                      RefusedCase{"AmbiguousSerial", "SN-A", kBadInput, "--device SN-A names 2 cameras"},
                      RefusedCase{"UnknownWord", "kitchen", kBadInput, "--device kitchen: no camera matches"},
                      RefusedCase{"IndexBeyondTheList", "3", kBadInput, "there is no camera 3"},
                      RefusedCase{"IdentityNotListed", "port:9-9", kCameraGone, "camera gone: port:9-9"}),
    [](const ::testing::TestParamInfo<RefusedCase> &info) { return std::string(info.param.label); });

TEST_F(ZmractlIdentity, ACameraUnpluggedBetweenListAndSetIsGoneAndNoOtherIsDriven) {
    Plug({{"zMRA USB Camera", "1-1", "", "/dev/video0"},
          {"zMRA USB Camera", "1-2", "", "/dev/video2"},
          {"zMRA USB Camera", "1-3", "", "/dev/video4"}});
    const RunResult list = Run({"list"});
    ASSERT_EQ(list.status, kOk);
    ASSERT_NE(list.out.find("port:1-2"), std::string::npos) << list.out;
    // The camera on port 1-3 now moves up to index 1, the place where 1-2 was listed. A command
    // that remembered the index, not the identity, would drive it.
    Unplug(1);

    const RunResult set = Run({"--json", "-d", "port:1-2", "set", "exposure=10"});
    EXPECT_EQ(set.status, kCameraGone);
    // With --json a failure is also an object on standard output, so a script reads one format for
    // both outcomes and finds the exit status repeated inside.
    const nlohmann::json object = nlohmann::json::parse(set.out);
    EXPECT_EQ(object.at("ok"), false);
    EXPECT_EQ(object.at("exit"), kCameraGone);
    EXPECT_EQ(object.at("error"),
              "set: camera gone: port:1-2 is no longer listed (unplugged?); nothing was sent to any camera");
    EXPECT_EQ(object.at("gone"), true);
    EXPECT_EQ(object.at("device"), "port:1-2");
    // The camera that took its index, and every other, saw nothing.
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(Requests(Camera(i)), 0u) << "camera " << i;
}

TEST_F(ZmractlIdentity, AllSetsEveryCameraOneAfterAnother) {
    Plug({{"zMRA USB Camera", "1-1", "", "/dev/video0"},
          {"zMRA USB Camera", "1-2", "", "/dev/video2"},
          {"Bench Camera", "2-1", "SN-C", "/dev/video4"}});
    const RunResult text = Run({"-d", "all", "set", "exposure=10"});
    ASSERT_EQ(text.status, kOk) << text.err;
    // One line a camera, in the order of the list and each with its identity in front; the third
    // has a serial of its own and is named by it.
    EXPECT_EQ(text.out,
              "port:1-1: exposure: set 10 ms \u2192 camera holds 10 ms\n"
              "port:1-2: exposure: set 10 ms \u2192 camera holds 10 ms\n"
              "serial:SN-C: exposure: set 10 ms \u2192 camera holds 10 ms\n");
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(SensorWritten(Camera(i))) << "camera " << i;
        // 10 ms at 24 MHz and 1000 clocks a line: 240 lines.
        EXPECT_EQ(Camera(i).SensorRegister(0, 0x60, 0x01), 240) << "camera " << i;
    }

    const RunResult json = Run({"--json", "-d", "all", "exposure"});
    ASSERT_EQ(json.status, kOk) << json.err;
    std::vector<std::string> devices;
    std::istringstream lines(json.out);
    // For several cameras the JSON output is one object a line, not an array, so each line is
    // parsed alone. Parsing the whole text at once would fail at the second object.
    for (std::string line; std::getline(lines, line);) devices.push_back(nlohmann::json::parse(line).at("device"));
    EXPECT_EQ(devices, (std::vector<std::string>{"port:1-1", "port:1-2", "serial:SN-C"}));
}

TEST_F(ZmractlIdentity, ADeviceBothListingsSkipStaysOutOfTheList) {
    // A friendly name behind a property bag that cannot be read: the
    // library skips the device, and so does the system's listing.
    Plug(kTwins);
    zmra::platform::VideoInputDevice hidden;
    hidden.friendlyName = u"Hidden";
    hidden.propertyBagResult = E_FAIL;
    // The returned id is not kept, since TearDown clears the registry as a whole. No camera stands
    // behind this entry, so it must not be counted in Camera's indices.
    zmra::platform::RegisterVideoInputDevice(hidden);
    const RunResult list = Run({"list"});
    EXPECT_EQ(list.status, kOk) << list.err;  // both skip it alike
    EXPECT_EQ(list.out.find("Hidden"), std::string::npos);
}

// The library's names and the system's listing must agree entry by entry.
struct JoinCase {
    // Names as the library gives them, beside the devices as the system lists them. They are
    // paired by position.
    const char *label;
    std::vector<std::string> names;
    std::vector<zmractl::SystemDevice> devices;
    bool joins;
};
void PrintTo(const JoinCase &c, std::ostream *os) { *os << c.label; }

class JoinListingTest : public ::testing::TestWithParam<JoinCase> {};

TEST_P(JoinListingTest, JoinsOnlyListingsThatAgree) {
    const JoinCase &c = GetParam();
    if (c.joins) {
        // The result has one entry per library name, not per system device: one name beside two
        // devices gives one entry.
        EXPECT_EQ(zmractl::JoinListing(c.names, c.devices).size(), c.names.size());
    } else {
        try {
            zmractl::JoinListing(c.names, c.devices);
            ADD_FAILURE() << "joined";
        } catch (const zmractl::Failure &failure) {
            // A mismatch is told as a camera failure, not as bad input, because the user's words
            // are not what went wrong.
            EXPECT_EQ(failure.Status(), zmractl::ExitStatus::CameraFailure);
            EXPECT_NE(std::string(failure.what()).find("did a camera come or go"), std::string::npos);
        }
    }
}

// The library's name for this device is "Cam:vid_1d6b pid_0102": the friendly name, then the ids
// that stand in the device path. kPlain has the same friendly name without a path, so its library
// name is just "Cam".
const zmractl::SystemDevice kUsb = {"Cam", "\\\\?\\usb#vid_1d6b&pid_0102&mi_00#1-1#{x}\\global", "", "1-1", "", 0};
const zmractl::SystemDevice kPlain = {"Cam", "", "", "", "", 0};
const zmractl::SystemDevice kOther = {"Other", "", "", "", "", 0};

// Devices left over after the last name do no harm, but a name without a device does. In
// AnotherCameraInItsPlace the counts agree, two and two, and the second pair still fails, "Cam"
// against "Other". The last case has the right friendly name, but with no path there is nothing to
// support the ids in the library's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, JoinListingTest,
    ::testing::Values(JoinCase{"SameNames", {"Cam:vid_1d6b pid_0102", "Cam"}, {kUsb, kPlain}, true},
                      JoinCase{"SystemListsMoreThanTheLibraryKeeps", {"Cam"}, {kPlain, kOther}, true},
                      JoinCase{"SystemListsFewer", {"Cam", "Other"}, {kPlain}, false},
                      JoinCase{"AnotherCameraInItsPlace", {"Cam", "Cam"}, {kPlain, kOther}, false},
                      JoinCase{"IdsWithoutADevicePath", {"Cam:vid_1d6b pid_0102"}, {kPlain}, false}),
    [](const ::testing::TestParamInfo<JoinCase> &info) { return std::string(info.param.label); });

// The platform layer's listing text: one device a line, tab-separated
// fields (friendly name, device path, serial, port, node); fields missing
// at a line's end are empty.
struct ListingCase {
    const char *label;
    std::string text;
    std::vector<std::vector<std::string>> devices;  // name, path, serial, port, node
};
void PrintTo(const ListingCase &c, std::ostream *os) { *os << c.label; }

class PlatformListingTest : public ::testing::TestWithParam<ListingCase> {};

TEST_P(PlatformListingTest, SplitsLinesAndFields) {
    const ListingCase &c = GetParam();
    const std::vector<zmractl::SystemDevice> devices = zmractl::ParsePlatformListing(c.text);
    // Fatal, because the loop uses one index for both lists.
    ASSERT_EQ(devices.size(), c.devices.size());
    for (size_t i = 0; i < devices.size(); ++i) {
        const zmractl::SystemDevice &d = devices[i];
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        EXPECT_EQ((std::vector<std::string>{d.friendlyName, d.devicePath, d.serial, d.port, d.node}), c.devices[i])
            << "device " << i;
    }
}

// An empty line in the middle still makes a device, with five empty fields, so the ones after it
// keep their positions; the line end that closes the text does not start another. "A", an empty
// line and "B" give three devices. In the row that starts with three tabs, name, path and serial
// are empty and the port is the fourth field; what follows the fifth is dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformListingTest,
    ::testing::Values(
        ListingCase{"Empty", "", {}},
        ListingCase{"OneWholeLine", "Cam\tpath\tSN1\t1-2\t/dev/video0\n", {{"Cam", "path", "SN1", "1-2", "/dev/video0"}}},
        ListingCase{"NoFinalLineEnd", "A\tp\n\nB", {{"A", "p", "", "", ""}, {"", "", "", "", ""}, {"B", "", "", "", ""}}},
        ListingCase{"EmptyFieldsKeepTheirPlace", "\t\t\t1-1\t/dev/video2\t", {{"", "", "", "1-1", "/dev/video2"}}},
        ListingCase{"FieldsPastTheLastAreIgnored", "A\tp\ts\tq\tn\textra\nB\n",
                    {{"A", "p", "s", "q", "n"}, {"B", "", "", "", ""}}}),
    [](const ::testing::TestParamInfo<ListingCase> &info) { return std::string(info.param.label); });

}  // namespace
