// Profiles and keep as the service runs them: the profile store on disk
// (names, folders, atomic writes, malformed files told by path and line),
// and the keeper against two simulated cameras that the test plugs and
// unplugs, asserting on what reached each camera.
#include "host/device_monitor.h"
#include "host/library_loader.h"
#include "host/sim_cameras.h"
#include "platform/linux/device_registry.h"
#include "service/camera_changes.h"
#include "service/camera_service.h"
#include "service/keeper.h"
#include "service/profile_store.h"
#include "sim_camera.h"
#include "test_files.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

using namespace zmractl;
using namespace zmractl::test;
using nlohmann::json;
using zmra::sim::SimCamera;
using zmra::sim::TrafficEvent;

// The property that the setting pu.brightness reaches: the tests keep 42 under that name and read
// it back through this set and id.
const GUID kProcAmpSet = {
    0xC6E13360u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
constexpr ULONG kBrightness = 0;
// Where the setting gpio2 arrives: a profile with 165 must leave 165 in this controller register.
constexpr uint16_t kGpio2Register = 0xF019;

// ---- The store ----

TEST(ProfileNames, OnlyPlainNamesNameAProfile) {
    for (const char *good : {"default", "lab-2.a_B", "x"}) EXPECT_NO_THROW(CheckProfileName(good)) << good;
    // A profile's name becomes a file name, as in default.json, so anything that could leave the
    // folder or hide the file is refused. A dot is fine inside a name but not in front, and 65
    // characters are too many.
    for (const std::string &bad : {std::string(), std::string(".hidden"), std::string("../up"),
                                  std::string("a/b"), std::string("a b"), std::string("a\\b"),
                                  std::string(65, 'a')}) {
        EXPECT_THROW(CheckProfileName(bad), Failure) << bad;
    }
}

TEST(ProfileFolders, EveryIdentityIsOneFolderAndComesBack) {
    // Characters with a meaning in a path become a percent sign and two upper-case hex digits: ':'
    // is 0x3A, so sim:1 becomes sim%3A1. A dot is escaped only at the front, so "serial:../../etc"
    // keeps its dots; with the slashes escaped they form one harmless name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"sim:1", "sim%3A1"},
        {"port:1-2.3", "port%3A1-2.3"},
        {"serial:../../etc", "serial%3A..%2F..%2Fetc"},
        {".hidden", "%2Ehidden"},
        {"serial:a b\\c", "serial%3Aa%20b%5Cc"},
    };
    for (const auto &[identity, folder] : cases) {
        EXPECT_EQ(IdentityFolderName(identity), folder);
        // The way back is strict. The strays below are cut short, hold digits that are not hex,
        // lack the escape, or use lower case. The last would decode to sim:1 as well and give that
        // camera a second folder, so only the spelling that IdentityFolderName writes is accepted.
        EXPECT_EQ(IdentityOfFolderName(folder), identity);
    }
    // Not a folder this store wrote: left out of the list.
    for (const char *stray : {"sim%3", "sim%zz1", "sim:1", "sim%3a1"}) EXPECT_EQ(IdentityOfFolderName(stray), "") << stray;
}

// ---- What counts as a change between two listings --------------------------

ListedCamera Listed(int index, const std::string &identity, const std::string &name,
                    const std::string &path) {
    // Fills in only the fields these tests tell cameras apart by; the rest keep their defaults.
    ListedCamera camera;
    camera.index = index;
    camera.identity = identity;
    camera.name = name;
    camera.devicePath = path;
    return camera;
}

std::string Changes(const std::vector<ListedCamera> &before, const std::vector<ListedCamera> &after) {
    // Turns the changes into one string, such as "+port:1-2 Cam:vid_1 pid_2;", so that a single
    // comparison covers the kind, the camera, the number of changes and their order.
    std::string said;
    for (const CameraChange &change : CompareListings(before, after))
        said += (change.kind == CameraChange::Kind::Arrived ? "+" : "-") + change.camera.identity + " " +
                change.camera.name + ";";
    return said;
}

TEST(CameraChanges, IdentityNameAndPathMakeTheCameraAndTheOrderDoesNot) {
    const ListedCamera a = Listed(0, "port:1-1", "Cam:vid_1 pid_2", "usb#vid_1&pid_2#1-1");
    const ListedCamera b = Listed(1, "port:1-2", "Cam:vid_1 pid_2", "usb#vid_1&pid_2#1-2");
    ListedCamera aMoved = a, bMoved = b;
    aMoved.index = 1;
    bMoved.index = 0;
    // The indices are exchanged along with the order. Both may shift when some other camera comes
    // or goes, so neither may count as a change.
    EXPECT_EQ(Changes({a, b}, {bMoved, aMoved}), "");
    EXPECT_EQ(Changes({a}, {a, b}), "+port:1-2 Cam:vid_1 pid_2;");
    EXPECT_EQ(Changes({a, b}, {b}), "-port:1-1 Cam:vid_1 pid_2;");
    // Listed while the system was still making it: no device path yet, so
    // the name lacks its ids. Whole, it is shown again under its right name.
    const ListedCamera halfMade = Listed(0, "port:1-1", "Cam", "");
    // The identity is the same in both listings, yet the new name and path make it two changes,
    // with the departure first, so that the old entry is dropped before the new one is taken in.
    EXPECT_EQ(Changes({halfMade}, {a}), "-port:1-1 Cam;+port:1-1 Cam:vid_1 pid_2;");
}

// One text that must be refused, the line the refusal has to name, counted from 1, and a part of
// what it says.
struct MalformedCase {
    const char *name;
    const char *text;
    int line;
    const char *says;
};

void PrintTo(const MalformedCase &c, std::ostream *os) { *os << c.name; }

// Deep enough to exhaust the stack of a parser without a depth bound.
const char *DeeplyNested() {
    // Static, because the case keeps only the pointer and the text has to outlive the making of
    // the table. The brackets are never closed, so the depth must be refused before the parser
    // reaches the end and finds a syntax error there.
    static const std::string text = "{\"schema\": 1, \"settings\": " + std::string(100000, '[');
    return text.c_str();
}

class MalformedProfile : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedProfile, IsRefusedWithItsPathAndLine) {
    const MalformedCase &c = GetParam();
    try {
        // The path serves only as the name in the message; the text comes from the case.
        ParseProfile(c.text, "/p/default.json");
        FAIL() << "accepted";
    } catch (const Failure &failure) {
        EXPECT_EQ(failure.Status(), ExitStatus::BadInput);
        const std::string what = failure.what();
        // rfind with position 0 tests for a prefix: the message has to begin with path, line and
        // colon, the form in which editors can jump to the place.
        EXPECT_EQ(what.rfind("/p/default.json:" + std::to_string(c.line) + ": ", 0), 0u) << what;
        EXPECT_NE(what.find(c.says), std::string::npos) << what;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, MalformedProfile,
    ::testing::Values(
        MalformedCase{"Syntax", "{\n  \"schema\": 1,\n  \"settings\": {,\n}\n", 3, "not valid JSON"},
        MalformedCase{"UnknownSetting",
                      "{\n  \"schema\": 1,\n  \"settings\": {\n    \"gain\": 2,\n    \"gian\": 3\n  }\n}\n", 5,
                      "unknown setting \"gian\""},
        MalformedCase{"ValueOutOfRange",
                      "{\n  \"schema\": 1,\n  \"settings\": {\n    \"gpio1\": 300\n  }\n}\n", 4, "gpio1"},
        MalformedCase{"OtherSchema", "{\n  \"schema\": 2,\n  \"settings\": {}\n}\n", 2, "schema version 2"},
        MalformedCase{"UnknownField", "{\n  \"schema\": 1,\n  \"camera\": 1,\n  \"settings\": {}\n}\n", 3,
                      "unknown field \"camera\""},
        MalformedCase{"NoSchema", "{\n  \"settings\": {}\n}\n", 1, "no \"schema\""},
        MalformedCase{"NotAnObject", "[1, 2]\n", 1, "not a JSON object"},
        MalformedCase{"NestedTooDeep", DeeplyNested(), 1, "nested more than 64 deep"},
        MalformedCase{"NumberBeyondADouble",
                      "{\n  \"schema\": 1,\n  \"settings\": {\n    \"exposure\": 1e400\n  }\n}\n", 1,
                      "\"exposure\": 1e400 is beyond the range of a number"}),
    [](const auto &info) { return std::string(info.param.name); });

class ProfileStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TestDirectory("zmractl_profiles_");
        // The folder is removed and not made again, so the store has to create the folders it
        // needs on its first save.
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

TEST_F(ProfileStoreTest, SavesListsAndRemovesByCameraAndName) {
    const ProfileStore store(dir_ / "cameras");
    const json document = {{"schema", 1}, {"settings", {{"gpio2", 7}}}};
    store.Save("sim:2", "default", document);
    store.Save("sim:2", "night", document);
    store.Save("port:1-1", "default", document);
    const std::vector<ProfileEntry> entries = store.List();
    ASSERT_EQ(entries.size(), 3u);
    // Saved last but listed first: the list is sorted by camera and then by name, not by time.
    EXPECT_EQ(entries[0].camera, "port:1-1");
    EXPECT_EQ(entries[1].camera + " " + entries[1].name, "sim:2 default");
    EXPECT_EQ(entries[2].camera + " " + entries[2].name, "sim:2 night");
    EXPECT_LT(std::chrono::abs(entries[0].saved - std::chrono::system_clock::now()), std::chrono::minutes(1));
    EXPECT_EQ(store.Load("sim:2", "night").settings.size(), 1u);

    EXPECT_TRUE(store.Remove("port:1-1", "default"));
    // Removing what is not there is an answer, not an error, so the second call returns false and
    // does not throw.
    EXPECT_FALSE(store.Remove("port:1-1", "default"));
    EXPECT_FALSE(fs::exists(dir_ / "cameras" / "port%3A1-1")) << "an emptied camera folder goes";
    EXPECT_EQ(store.List().size(), 2u);
}

TEST_F(ProfileStoreTest, ReplacesAProfileWholeAndLeavesNoPartialFile) {
    const ProfileStore store(dir_ / "cameras");
    store.Save("sim:1", "default", {{"schema", 1}, {"settings", {{"gpio2", 1}}}});
    // The second document has two settings and the first had one, so the count read back below
    // tells which of them is on disk.
    store.Save("sim:1", "default", {{"schema", 1}, {"settings", {{"gpio2", 2}, {"gpio1", 0}}}});
    std::vector<std::string> files;
    for (const auto &entry : fs::directory_iterator(dir_ / "cameras" / "sim%3A1"))
        files.push_back(entry.path().filename().string());
    // The folder is compared as a whole, so a temporary file left by either save would show up as
    // a second name.
    EXPECT_EQ(files, std::vector<std::string>{"default.json"});
    EXPECT_EQ(store.Load("sim:1", "default").settings.size(), 2u);
    // One setting a line, so that an error names the line that holds it.
    EXPECT_NE(store.Text("sim:1", "default").find("\n    \"gpio2\": 2"), std::string::npos);
}

TEST_F(ProfileStoreTest, AMissingProfileIsAFileError) {
    const ProfileStore store(dir_ / "cameras");
    try {
        store.Load("sim:1", "default");
        FAIL();
    } catch (const Failure &failure) {
        // A file error, where a malformed profile is bad input: a caller can tell "none saved"
        // from "saved but unusable" by the status.
        EXPECT_EQ(failure.Status(), ExitStatus::FileError);
        EXPECT_NE(std::string(failure.what()).find("no profile 'default' for sim:1"), std::string::npos);
    }
}

TEST(ProfileFolder, FollowsXdgConfigHomeThenHome) {
    const char *config = std::getenv("XDG_CONFIG_HOME");
    // Copied before the first setenv, which may invalidate the pointer that getenv gave. After
    // this the pointer is used only to remember whether the variable was set.
    const std::string savedConfig = config ? config : "";
    setenv("XDG_CONFIG_HOME", "/x/config", 1);
    EXPECT_EQ(DefaultProfileFolder(), fs::path("/x/config/zmra/cameras"));
    setenv("XDG_CONFIG_HOME", "relative", 1);  // not absolute: ignored, as the base directory rules say
    // Makes sure that HOME exists, since the expected path below is built from getenv("HOME"), and
    // a null pointer there would be undefined.
    setenv("HOME", std::getenv("HOME") ? std::getenv("HOME") : "/home/u", 1);
    EXPECT_EQ(DefaultProfileFolder(), fs::path(std::getenv("HOME")) / ".config/zmra/cameras");
    // The environment belongs to the whole process, so later tests would see the change. An unset
    // variable is unset again, not left empty.
    if (config) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else unsetenv("XDG_CONFIG_HOME");
}

// ---- The keeper ----

int OpenDescriptors() {
    // The count includes "." and ".." and the descriptor that opendir itself opens, so it is three
    // too high. That cancels out when two counts are compared, which is its only use.
    int count = 0;
    DIR *directory = opendir("/proc/self/fd");
    while (directory != nullptr && readdir(directory) != nullptr) ++count;
    if (directory != nullptr) closedir(directory);
    return count;
}

// Counts what the camera's log holds. The tests that ask for this number turn logging on just
// before the step they look at.
size_t PropertySets(const SimCamera &camera) {
    size_t sets = 0;
    for (const TrafficEvent &event : camera.Log())
        if (event.kind == TrafficEvent::Kind::PropertySet) ++sets;
    return sets;
}

// Builds the chain the service uses, with a keeper over a camera service and a profile store, on
// two simulated cameras. Camera(0) is "sim:1" and Camera(1) is "sim:2", an offset to mind when
// reading the tests.
class KeeperTest : public ::testing::Test {
protected:
    void SetUp() override {
        unsetenv("ZMRA_SIM_PLUGGED");
        dir_ = TestDirectory("zmractl_keep_");
        fs::remove_all(dir_);
        sims_ = std::make_unique<SimCameras>(2);
        std::string error;
        library_ = LoadedLibrary::Load(ZMRA_LIBRARY_PATH, error);
        // A fatal failure in SetUp skips the test's body, so no test runs with a null library;
        // TearDown still runs and copes with members that were never set.
        ASSERT_TRUE(library_) << error;
        api_ = BindApi(*library_);
        service_ = std::make_unique<CameraService>(api_);
        store_ = std::make_unique<ProfileStore>(dir_ / "cameras");
        // The keeper reports each action through this callback. In the long plugging test it runs
        // on one thread while another waits for entries, hence the lock around the log and the
        // notification.
        keeper_ = std::make_unique<Keeper>(*service_, *store_, [this](const KeepEntry &entry) {
            std::lock_guard<std::mutex> guard(lock_);
            log_.push_back(entry);
            changed_.notify_all();
        });
    }
    void TearDown() override {
        // Taken down in the reverse of the order they were built in: the keeper refers to the
        // service, the service was built on the library's functions, and the cameras have to be
        // there until nothing can call them.
        keeper_.reset();
        service_.reset();
        library_.reset();
        sims_.reset();
        fs::remove_all(dir_);
    }

    SimCamera &Camera(int index) { return sims_->Camera(index); }
    // Writes the file directly and not through the store, so that a test can also put malformed
    // text where the keeper looks for a default profile.
    void Save(const std::string &camera, const std::string &text) {
        fs::create_directories(dir_ / "cameras" / IdentityFolderName(camera));
        WriteFile(dir_ / "cameras" / IdentityFolderName(camera) / "default.json", text);
    }
    std::vector<KeepEntry> TakeLog() {
        std::lock_guard<std::mutex> guard(lock_);
        // Takes the entries and empties the log in one step under the lock, so each check that
        // follows sees only what happened after it.
        return std::exchange(log_, {});
    }
    // Waits (bounded) until the log holds `count` entries.
    bool WaitForEntries(size_t count) {
        std::unique_lock<std::mutex> guard(lock_);
        // The condition is tested before sleeping, so entries that came before the call are not
        // missed. They are counted but not removed, and false means that ten seconds went by.
        return changed_.wait_for(guard, std::chrono::seconds(10), [&] { return log_.size() >= count; });
    }

    // The two settings reach the camera by different ways, gpio2 through a controller register and
    // pu.brightness through a standard property, so the tests can watch each alone.
    static constexpr char kProfile[] =
        "{\n  \"schema\": 1,\n  \"settings\": {\n    \"gpio2\": 165,\n    \"pu.brightness\": 42\n  }\n}\n";

    fs::path dir_;
    std::unique_ptr<SimCameras> sims_;
    std::unique_ptr<LoadedLibrary> library_;
    ZmraApi api_;
    std::unique_ptr<CameraService> service_;
    std::unique_ptr<ProfileStore> store_;
    std::unique_ptr<Keeper> keeper_;
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<KeepEntry> log_;
};

TEST_F(KeeperTest, AppliesTheDefaultToTheCamerasThatHaveOne) {
    Save("sim:2", kProfile);
    // Logging is on for both, because the camera without a profile has to prove that nothing was
    // sent to it.
    for (int i = 0; i < 2; ++i) Camera(i).SetLogging(true);
    keeper_->ApplyToAll();
    const std::vector<KeepEntry> log = TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::NoProfile);
    EXPECT_EQ(log[0].camera, "sim:1");
    EXPECT_EQ(log[1].action, KeepEntry::Action::Applied);
    EXPECT_EQ(log[1].camera, "sim:2");
    EXPECT_EQ(log[1].written, json({{"gpio2", 165}, {"pu.brightness", 42}}));
    EXPECT_TRUE(log[1].differing.empty());
    EXPECT_EQ(Camera(1).ControllerRegister(kGpio2Register), 165);
    EXPECT_EQ(Camera(1).StandardProperty(kProcAmpSet, kBrightness), 42);
    EXPECT_EQ(PropertySets(Camera(0)), 0u) << "the camera without a profile is left alone";
    EXPECT_EQ(Camera(0).RegisterOps().size(), 0u);
    // Only a camera whose profile was applied counts as kept; the one without a profile does not.
    EXPECT_EQ(keeper_->KeptCount(), 1u);
    // One line each, with the time, the camera, what was written and what read back different.
    EXPECT_NE(log[1].Text().find(" sim:2 applied default: wrote gpio2 165 (0xa5), pu.brightness 42; 0 read back different"),
              std::string::npos)
        << log[1].Text();
    EXPECT_EQ(log[1].Json()["action"], "applied");
    EXPECT_EQ(log[1].Json()["device"], "sim:2");
}

TEST_F(KeeperTest, APluggedCameraGetsItsProfileAgainAndAnUnpluggedOneIsLogged) {
    Save("sim:2", kProfile);
    keeper_->ApplyToAll();
    TakeLog();
    sims_->SetPlugged(1, false);
    keeper_->FollowListing();
    std::vector<KeepEntry> log = TakeLog();
    // One entry, since the listing is compared with the one before: sim:1 did not change and is
    // not reported again.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::Gone);
    EXPECT_EQ(log[0].camera, "sim:2");
    EXPECT_EQ(keeper_->KeptCount(), 0u);

    sims_->SetPlugged(1, true);  // a camera as new: its values are the defaults
    // Shows that replugging really cleared the register; otherwise the 165 found below could be
    // left over from the first time.
    ASSERT_EQ(Camera(1).ControllerRegister(kGpio2Register), 0);
    keeper_->FollowListing();
    log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::Applied);
    EXPECT_EQ(Camera(1).ControllerRegister(kGpio2Register), 165);
    EXPECT_EQ(Camera(1).StandardProperty(kProcAmpSet, kBrightness), 42);
}

TEST_F(KeeperTest, CheckingPutsBackOnlyWhatAnotherProgramChanged) {
    Save("sim:2", kProfile);
    keeper_->ApplyToAll();
    TakeLog();
    keeper_->CheckValues();
    EXPECT_TRUE(TakeLog().empty()) << "nothing changed, nothing written";

    Camera(1).SetStandardProperty(kProcAmpSet, kBrightness, 7);  // another program
    // Turned on after the other program's write, so that the log holds only what the check itself
    // does.
    Camera(1).SetLogging(true);
    keeper_->CheckValues();
    const std::vector<KeepEntry> log = TakeLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::Reapplied);
    // "changed" holds the foreign value that was found and "written" the profile's value that
    // replaced it; gpio2 still matched and is in neither.
    EXPECT_EQ(log[0].changed, json({{"pu.brightness", 7}}));
    EXPECT_EQ(log[0].written, json({{"pu.brightness", 42}}));
    EXPECT_EQ(Camera(1).StandardProperty(kProcAmpSet, kBrightness), 42);
    // The one property write, and no register write (gpio2 was not touched).
    EXPECT_EQ(PropertySets(Camera(1)), 1u);
    // Register reads are allowed here, since checking a value means reading it; only a write would
    // be wrong.
    for (const auto &op : Camera(1).RegisterOps()) EXPECT_NE(op.access, zmra::sim::Access::Write);
}

TEST_F(KeeperTest, AFailingCameraIsLoggedAndTheOthersAreKept) {
    Save("sim:1", kProfile);
    Save("sim:2", kProfile);
    zmra::sim::Fault fault;
    fault.on = zmra::sim::Fault::On::PropertySet;
    Camera(0).InjectFault(fault);
    keeper_->ApplyToAll();
    const std::vector<KeepEntry> log = TakeLog();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::Failed);
    EXPECT_EQ(log[0].camera, "sim:1");
    EXPECT_NE(log[0].error.find("pu.brightness"), std::string::npos) << log[0].error;
    EXPECT_EQ(log[1].action, KeepEntry::Action::Applied);
    EXPECT_EQ(Camera(1).StandardProperty(kProcAmpSet, kBrightness), 42);
    // The camera that failed is not counted as kept, and its failure did not stop the loop before
    // the second one.
    EXPECT_EQ(keeper_->KeptCount(), 1u);
}

// A camera listed before it can be driven (its node not ready yet, a write
// that failed) is tried again at the next wake, not left until it replugs.
TEST_F(KeeperTest, ACameraThatFailedIsTriedAgainAtTheNextWake) {
    Save("sim:2", kProfile);
    zmra::sim::Fault fault;
    fault.on = zmra::sim::Fault::On::PropertySet;
    // The fault strikes once, so the next attempt can succeed without the test changing anything
    // on the camera.
    fault.times = 1;
    Camera(1).InjectFault(fault);
    keeper_->ApplyToAll();
    std::vector<KeepEntry> log = TakeLog();
    // The first entry is sim:1, which has no profile; the failure of sim:2 comes second.
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].action, KeepEntry::Action::Failed);
    keeper_->FollowListing();  // the same cameras: only the failed one again
    log = TakeLog();
    // Having no profile is not a failure, so sim:1 is not tried again and adds no entry.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::Applied);
    EXPECT_EQ(log[0].camera, "sim:2");
    EXPECT_EQ(Camera(1).StandardProperty(kProcAmpSet, kBrightness), 42);
    keeper_->FollowListing();
    EXPECT_TRUE(TakeLog().empty()) << "applied: not again";
}

TEST_F(KeeperTest, AMalformedProfileLeavesTheCameraUntouched) {
    Save("sim:1", "{\n  \"schema\": 1,\n  \"settings\": {\n    \"gpio2\": \"lots\"\n  }\n}\n");
    Camera(0).SetLogging(true);
    keeper_->ApplyToAll();
    const std::vector<KeepEntry> log = TakeLog();
    ASSERT_GE(log.size(), 1u);
    EXPECT_EQ(log[0].action, KeepEntry::Action::Failed);
    // The message names the folder as it is on disk, with the colon escaped, and the line where
    // "lots" stands in place of a number.
    EXPECT_NE(log[0].error.find("sim%3A1/default.json:4: "), std::string::npos) << log[0].error;
    // Together with the register check below this shows that the profile is judged before the
    // camera is touched: not even a read is sent.
    EXPECT_EQ(PropertySets(Camera(0)), 0u);
    EXPECT_EQ(Camera(0).RegisterOps().size(), 0u);
}

// 10,000 plugs and unplugs through the running loop: descriptors and live
// objects are counted after a warm-up and at the end, and must be equal.
// The loop runs on this thread, which the library's apartment belongs to;
// another thread plugs.
TEST_F(KeeperTest, TenThousandPlugsLeaveDescriptorsAndObjectsFlat) {
    constexpr int kCycles = 10000;
    constexpr int kWarmUp = 100;
    Save("sim:2", kProfile);
    std::unique_ptr<DeviceMonitor> monitor = StartDeviceMonitor();
    // Written by the plugging thread and read here only after join, which orders the two, so these
    // need no lock.
    int descriptors = 0;
    long cameras = 0, platformObjects = 0;
    int cycles = 0;
    std::thread plugging([&] {
        // The first two entries come from the loop's own start. They are taken out so that each
        // cycle begins with an empty log.
        if (!WaitForEntries(2)) return;  // sim:1 no profile, sim:2 applied
        TakeLog();
        for (int cycle = 1; cycle <= kCycles; ++cycle) {
            sims_->SetPlugged(1, false);
            monitor->Notify();
            // The plug must wait until the departure is logged. If both changes fell between two
            // listings, the keeper would see the same cameras as before and log nothing.
            if (!WaitForEntries(1)) break;
            sims_->SetPlugged(1, true);
            monitor->Notify();
            // The departure is still in the log, so two entries mean one for each half of the
            // cycle.
            if (!WaitForEntries(2)) break;
            const std::vector<KeepEntry> log = TakeLog();
            if (log.size() != 2 || log[0].action != KeepEntry::Action::Gone ||
                log[1].action != KeepEntry::Action::Applied)
                break;
            // Advanced only when a cycle has gone as expected, so a break leaves it short, and the
            // failing comparison shows how far the test got.
            cycles = cycle;
            // By now, whatever is made once on first use exists. A descriptor lost in each cycle
            // would show as 9,900 too many at the end.
            if (cycle == kWarmUp) {
                descriptors = OpenDescriptors();
                cameras = SimCamera::Alive();
                platformObjects = zmra::platform::LiveEnumerationObjects();
            }
        }
        // Ends the loop that RunKeeper runs on the main thread, which can then go on to join this
        // one.
        monitor->Stop();
    });
    RunKeeper(*keeper_, *monitor, {});
    plugging.join();
    // Fatal, because after an early end the counts to compare with may never have been taken and
    // would still be zero.
    ASSERT_EQ(cycles, kCycles);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(SimCamera::Alive(), cameras);
    EXPECT_EQ(zmra::platform::LiveEnumerationObjects(), platformObjects);
    // One camera kept after 10,000 returns: a departure has to remove its entry, or the number
    // would grow with each cycle.
    EXPECT_EQ(keeper_->KeptCount(), 1u);
    EXPECT_EQ(Camera(1).ControllerRegister(kGpio2Register), 165);
}

}  // namespace
