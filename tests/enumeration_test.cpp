// Discovering cameras through the platform's system device enumerator,
// reading their names and selecting them.
#include "api/module_state.h"
#include "support/cases.h"
#include "support/registered_cameras.h"
#include "support/threads.h"
#include "zMRAEAWBCtrl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// ---- Allocation failures on demand -------------------------------------------
// Only the calling thread's allocations fail, and only while armed.

namespace {
// Drives the exported enumeration, naming and selection calls against registered simulated
// cameras, and checks the table, the selection and the reference counts after success, refusal and
// failure. The fixture loads the module before each test and unloads it afterwards, then expects
// that only the test's own references remain. Entries are matched to cameras by selecting an
// index, sending a request and looking at which camera logged it. Replaced allocation operators,
// controlled by the thread-local values here, let a test make a chosen allocation fail. The last
// test enumerates on one thread while another reads from the selected camera.
thread_local long allocationsBeforeFailure = -1;  // -1: not armed
thread_local std::size_t failFromSize = 0;        // only allocations this large fail
// Stays set after disarming, until the next arming, so a test can ask afterwards whether the
// allowance was really exceeded.
thread_local bool allocationFailed = false;

// Lets allowedAllocations qualifying allocations succeed and fails those after them. With 2, the
// first two pass and the third throws; with 0, the first one throws. Allocations below minimumSize
// neither fail nor use up the allowance.
void ArmAllocationFailure(long allowedAllocations, std::size_t minimumSize = 0) {
    allocationsBeforeFailure = allowedAllocations;
    failFromSize = minimumSize;
    allocationFailed = false;
}
// Leaves allocationFailed alone, since tests read it after this call.
void DisarmAllocationFailure() { allocationsBeforeFailure = -1; }
}  // namespace

void *operator new(std::size_t size) {
    if (allocationsBeforeFailure >= 0 && size >= failFromSize) {
        if (allocationsBeforeFailure == 0) {
            allocationFailed = true;
            throw std::bad_alloc();  // and every later one until disarmed
        }
        --allocationsBeforeFailure;
    }
    // malloc(0) may return null, which would look like exhaustion here, so an empty request asks
    // for one byte.
    if (void *block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
// The whole family is replaced, so that every block goes back where it came
// from (the sanitizer runtime brings its own of each).
void *operator new[](std::size_t size) { return ::operator new(size); }
// Goes through the throwing form so that nothrow allocations use the same allowance, and turns the
// exception into the null its callers expect.
void *operator new(std::size_t size, const std::nothrow_t &) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept {
    return ::operator new(size, std::nothrow);
}
// Pairs with the malloc in operator new; all the delete forms below must free the same way.
void operator delete(void *block) noexcept { std::free(block); }
void operator delete[](void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }
void operator delete[](void *block, std::size_t) noexcept { std::free(block); }
void operator delete(void *block, const std::nothrow_t &) noexcept { std::free(block); }
void operator delete[](void *block, const std::nothrow_t &) noexcept { std::free(block); }

namespace {

constexpr HRESULT kAccessDenied = static_cast<HRESULT>(0x80070005);
// No enumeration can report a negative count, so finding this value afterwards proves that nothing
// was written.
constexpr int32_t kUntouched = -7;

std::string Ascii(const zMRA_WCHAR *text) {
    std::string out;
    for (; *text != 0; ++text) out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

class EnumerationTest : public ::testing::Test {
protected:
    void SetUp() override { ModuleLoad(); }
    // The module must be unloaded first, because its table holds references to the cameras until
    // then and the check on the references would fail.
    void TearDown() override {
        ModuleUnload();
        cameras_.ExpectOnlyTestReferences();
        EXPECT_EQ(platform::LiveEnumerationObjects(), 0) << "an enumerator, moniker or bag was kept";
    }

    // Enumerates and expects success; returns the count written.
    int32_t Enumerate() {
        int32_t count = kUntouched;
        EXPECT_EQ(zMRAEAWB_EnumDevice(&count), ZMRA_OK);
        // Checked after each enumeration as well as at teardown, so a leaked platform object is
        // reported at the call that kept it.
        EXPECT_EQ(platform::LiveEnumerationObjects(), 0);
        return count;
    }

    // Every name the table holds, read through the export.
    static std::vector<std::string> Names() {
        std::vector<std::string> names;
        zMRA_WCHAR buffer[512];
        // Stops at the first index that is not answered with ZMRA_OK, so the size of the result is
        // the number of readable entries. A name needs at most 511 units to fit here with its
        // zero; a longer one would end the list early.
        for (int32_t i = 0; zMRAEAWB_GetDevicename(i, buffer, 512) == ZMRA_OK; ++i) names.push_back(Ascii(buffer));
        return names;
    }

    void ClearLogs() {
        for (size_t i = 0; i < cameras_.size(); ++i) cameras_[i].camera->ClearLog();
    }
    // Which listed cameras received extension-unit requests since ClearLogs.
    std::vector<size_t> CamerasWithTraffic() {
        // The results are places in cameras_, that is, in the listing. They differ from table
        // indices once a device has been skipped.
        std::vector<size_t> out;
        for (size_t i = 0; i < cameras_.size(); ++i)
            if (!cameras_[i].camera->KsRequests().empty()) out.push_back(i);
        return out;
    }

    // Holds the test's own references, so the cameras outlive the module's table and their counts
    // and logs can still be read after it lets go.
    RegisteredCameras cameras_;
};

// ---- Filling the table ---------------------------------------------------------

TEST_F(EnumerationTest, EntriesFollowTheListingWithTheirDisplayNames) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    cameras_.Camera("Desk Cam");  // no device path
    DeviceSpec twoAmpersands;
    twoAmpersands.friendlyName = "Lab Cam";
    twoAmpersands.devicePath = "\\\\?\\usb#vid_1234&pid_5678&rev_0100&mi_00#7&1b2c3d4e&0&0000#";
    cameras_.Add(twoAmpersands);

    EXPECT_EQ(Enumerate(), 3);
    EXPECT_THAT(Names(), ElementsAre("USB Camera:vid_1234 pid_5678", "Desk Cam",
                                     "Lab Cam:vid_1234 pid_5678&rev_0100"));
    // The predicate says for which cameras the table should hold a reference, here all three.
    cameras_.ExpectReferences([](size_t) { return true; });

    // Each entry is the camera listed at its place.
    for (int32_t index = 0; index < 3; ++index) {
        // Cleared in each round so that the traffic found below can only come from this round's
        // selection.
        ClearLogs();
        ASSERT_EQ(zMRAEAWB_SelectDevice(index), ZMRA_OK);
        EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
        EXPECT_THAT(CamerasWithTraffic(), ElementsAre(static_cast<size_t>(index)));
    }
    // Same expectation as before the loop: selecting the cameras in turn takes no reference of its
    // own and gives none back.
    cameras_.ExpectReferences([](size_t) { return true; });
}

struct SkipCase {
    const char *name;
    DeviceSpec device;
};
void PrintTo(const SkipCase &c, std::ostream *os) { *os << c.name; }

class EnumerationSkipTest : public EnumerationTest, public ::testing::WithParamInterface<SkipCase> {};

// The second of three devices is skipped, so the entries close up: table index 1 is then the
// camera at place 2 in the listing, which the traffic check at the end confirms.
TEST_P(EnumerationSkipTest, UnreadableDeviceTakesNoEntry) {
    cameras_.Camera("First", "vid_0001&pid_0001");
    cameras_.Add(GetParam().device);
    cameras_.Camera("Third", "vid_0003&pid_0003");

    EXPECT_EQ(Enumerate(), 2);
    EXPECT_THAT(Names(), ElementsAre("First:vid_0001 pid_0001", "Third:vid_0003 pid_0003"));
    EXPECT_EQ(*cameras_[1].opens, 0) << "a skipped device is not opened";
    cameras_.ExpectReferences([](size_t i) { return i != 1; });

    ClearLogs();
    ASSERT_EQ(zMRAEAWB_SelectDevice(1), ZMRA_OK);
    EXPECT_EQ(zMRAEAWB_EnableAWB(), ZMRA_OK);
    EXPECT_THAT(CamerasWithTraffic(), ElementsAre(2u));
}

// The name and path are usable, so the refused property bag is the one reason for the skip.
DeviceSpec WithoutPropertyBag() {
    DeviceSpec spec;
    spec.friendlyName = "Second";
    spec.devicePath = "usb#vid_0002&pid_0002&mi_00#";
    spec.propertyBagResult = E_FAIL;
    return spec;
}
// Sets a path but no name. This differs from an empty friendly name, which does get an entry in
// the name buffer tests.
DeviceSpec WithoutFriendlyName() {
    DeviceSpec spec;
    spec.devicePath = "usb#vid_0002&pid_0002&mi_00#";
    return spec;
}

INSTANTIATE_TEST_SUITE_P(EnumerationSkips, EnumerationSkipTest,
                         ::testing::Values(SkipCase{"NoPropertyBag", WithoutPropertyBag()},
                                           SkipCase{"NoFriendlyName", WithoutFriendlyName()}),
                         CaseName());

// A device whose name can be read but which yields no usable filter. Unlike a SkipCase device it
// still takes an entry, so the indices behind it do not shift.
struct UnopenableCase {
    const char *name;
    DeviceSpec::Open open;
    HRESULT openResult;
    bool refuseFilterInterface;  // the camera is handed out but is no IBaseFilter
};
void PrintTo(const UnopenableCase &c, std::ostream *os) { *os << c.name; }

class EnumerationUnopenableTest : public EnumerationTest,
                                  public ::testing::WithParamInterface<UnopenableCase> {};

// The broken device keeps index 1 with its name but no camera behind it. Selecting it succeeds and
// leaves a null selection, so the failure first shows in the calls that write to the camera.
TEST_P(EnumerationUnopenableTest, CountsKeepsItsNameAndSelectsAsNoCamera) {
    const UnopenableCase &c = GetParam();
    cameras_.Camera("Front", "vid_aaaa&pid_0001");
    DeviceSpec spec;
    spec.friendlyName = "Broken Cam";
    spec.devicePath = "usb#vid_dead&pid_beef&mi_00#";
    spec.open = c.open;
    spec.openResult = c.openResult;
    cameras_.Add(spec);
    // Index 1 is the device just added. The override has to be in place before the enumeration,
    // which is when the interface is asked for.
    if (c.refuseFilterInterface) cameras_[1].camera->OverrideInterface(IID_IBaseFilter, E_NOINTERFACE);
    cameras_.Camera("Back", "vid_aaaa&pid_0002");

    EXPECT_EQ(Enumerate(), 3);
    EXPECT_THAT(Names(), ElementsAre("Front:vid_aaaa pid_0001", "Broken Cam:vid_dead pid_beef",
                                     "Back:vid_aaaa pid_0002"));
    cameras_.ExpectReferences([](size_t i) { return i != 1; });

    ClearLogs();
    EXPECT_EQ(zMRAEAWB_SelectDevice(1), ZMRA_OK);
    EXPECT_EQ(Module().selectedDevice, nullptr);
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_ERR_WRITE);
    EXPECT_EQ(zMRAEAWB_DisableAWB(), ZMRA_ERR_WRITE);
    EXPECT_THAT(CamerasWithTraffic(), IsEmpty());

    // The entries after it are still the cameras listed there.
    ASSERT_EQ(zMRAEAWB_SelectDevice(2), ZMRA_OK);
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
    EXPECT_THAT(CamerasWithTraffic(), ElementsAre(2u));
}

// Three ways to end without a filter: nothing to open, an open that fails with the given result,
// and an open that succeeds but hands out an object refusing the filter interface.
INSTANTIATE_TEST_SUITE_P(
    EnumerationUnopenable, EnumerationUnopenableTest,
    ::testing::Values(UnopenableCase{"NoFilter", DeviceSpec::Open::NoFactory, E_FAIL, false},
                      UnopenableCase{"OpeningRefused", DeviceSpec::Open::Fails, kAccessDenied, false},
                      UnopenableCase{"NotACaptureFilter", DeviceSpec::Open::AsCamera, S_OK, true}),
    CaseName());

// Twelve listed, one of them nameless: the first ten named ones take the
// entries, and the eleventh named one is walked past.
TEST_F(EnumerationTest, TheFirstTenReadableDevicesTakeTheEntries) {
    // Places 0, 1 and 3 to 10 fill the ten entries. Place 2 has no name, and place 11 is the
    // eleventh named device.
    std::vector<std::string> expected;
    for (int i = 0; i < 12; ++i) {
        if (i == 2) {
            DeviceSpec nameless;
            nameless.devicePath = "usb#vid_0002&pid_0002&mi_00#";
            cameras_.Add(nameless);
            continue;
        }
        // Adding 1000 keeps the number at four digits for every i, so place 3 becomes "vid_1003
        // pid_1003".
        const std::string number = std::to_string(1000 + i);
        cameras_.Camera("Cam " + std::to_string(i), "vid_" + number + "&pid_" + number);
        if (expected.size() < 10) expected.push_back("Cam " + std::to_string(i) + ":vid_" + number + " pid_" + number);
    }

    EXPECT_EQ(Enumerate(), 10);
    EXPECT_THAT(Names(), ElementsAreArray(expected));
    // Only the first unit gets the marker; it is enough to show whether a refused call wrote a
    // name or a terminating zero.
    zMRA_WCHAR buffer[64] = {0x5555};
    EXPECT_EQ(zMRAEAWB_GetDevicename(10, buffer, 64), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(buffer[0], 0x5555);
    EXPECT_EQ(*cameras_[2].opens, 0);
    EXPECT_EQ(*cameras_[11].opens, 0) << "the eleventh named device is not opened";
    cameras_.ExpectReferences([](size_t i) { return i != 2 && i != 11; });
}

TEST_F(EnumerationTest, EmptyCategoryGivesNoEntriesAndReleasesTheOldOnes) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    cameras_.Camera("Desk Cam");
    ASSERT_EQ(Enumerate(), 2);

    // Empties the platform's list while cameras_ keeps its own references, so the release of the
    // old entries can still be observed below.
    RegisteredCameras::Reset();  // the category is now empty
    EXPECT_EQ(Enumerate(), 0);
    EXPECT_THAT(Names(), IsEmpty());
    EXPECT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_ERR_BAD_INDEX);
    cameras_.ExpectOnlyTestReferences();
}

TEST_F(EnumerationTest, NullCountChangesNothing) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    cameras_.Camera("Desk Cam");
    ASSERT_EQ(Enumerate(), 2);
    ASSERT_EQ(zMRAEAWB_SelectDevice(1), ZMRA_OK);
    // Registered after the table was filled. Any walk of the devices would reach and open it, so
    // its zero opens below show that the null argument was refused before the walk.
    cameras_.Camera("Late Cam");

    EXPECT_EQ(zMRAEAWB_EnumDevice(nullptr), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_THAT(Names(), ElementsAre("USB Camera:vid_1234 pid_5678", "Desk Cam"));
    EXPECT_EQ(*cameras_[2].opens, 0);
    ClearLogs();
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK) << "the selection stays in force";
    EXPECT_THAT(CamerasWithTraffic(), ElementsAre(1u));
    cameras_.ExpectReferences([](size_t i) { return i < 2; });
}

// Enumerating the same listing twice must open each camera again and give back the reference from
// the first round. A missed release would leave an extra reference, and a double release would
// take one too many. The entry without a camera has nothing to release.
TEST_F(EnumerationTest, TwoEnumerationsReleaseEachReferenceOnce) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    DeviceSpec broken;
    broken.friendlyName = "Broken Cam";
    broken.open = DeviceSpec::Open::NoFactory;
    cameras_.Add(broken);
    cameras_.Camera("Desk Cam");

    ASSERT_EQ(Enumerate(), 3);
    const std::vector<std::string> first = Names();
    cameras_.ExpectReferences([](size_t i) { return i != 1; });

    EXPECT_EQ(Enumerate(), 3);
    EXPECT_EQ(Names(), first);
    EXPECT_EQ(*cameras_[0].opens, 2);
    EXPECT_EQ(*cameras_[2].opens, 2);
    // One reference each: the first enumeration's went back, the second's is held.
    cameras_.ExpectReferences([](size_t i) { return i != 1; });
}

TEST_F(EnumerationTest, ReEnumerationClearsTheSelection) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_OK);

    // The same camera is found at the same index, yet the selection must not carry over; the
    // caller has to select again.
    ASSERT_EQ(Enumerate(), 1);
    ClearLogs();
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_ERR_WRITE) << "answers as with no camera selected";
    EXPECT_THAT(CamerasWithTraffic(), IsEmpty());

    ASSERT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_OK);
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
    EXPECT_THAT(CamerasWithTraffic(), ElementsAre(0u));
}

// ---- Failing enumerations -----------------------------------------------------------

struct FailureCase {
    const char *name;
    // The first result is for creating the system enumerator, the second for enumerating the
    // category; S_OK leaves that step working.
    platform::EnumerationFaults faults;
    // Makes the call on a new thread that has not initialized COM, so it fails without any fault
    // being set.
    bool onThreadWithoutCom;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class EnumerationFailureTest : public EnumerationTest, public ::testing::WithParamInterface<FailureCase> {};

// Starts from a filled table with a selection, so the failure has to clear both: names and indices
// are refused, writes answer as with no camera, and the old references go back.
TEST_P(EnumerationFailureTest, FailsWithAnEmptyTable) {
    const FailureCase &c = GetParam();
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    cameras_.Camera("Desk Cam");
    ASSERT_EQ(Enumerate(), 2);
    ASSERT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_OK);

    platform::SetEnumerationFaults(c.faults);
    int32_t count = kUntouched;
    int32_t result = 0;
    // The join ensures that result and count are written before they are read below.
    if (c.onThreadWithoutCom) std::thread([&] { result = zMRAEAWB_EnumDevice(&count); }).join();
    else result = zMRAEAWB_EnumDevice(&count);

    EXPECT_EQ(result, ZMRA_ERR_ENUMERATION);
    // A failing call leaves the caller's count as it was and does not set it to zero.
    EXPECT_EQ(count, kUntouched);
    zMRA_WCHAR buffer[64] = {0x5555};
    EXPECT_EQ(zMRAEAWB_GetDevicename(0, buffer, 64), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(buffer[0], 0x5555);
    EXPECT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_ERR_BAD_INDEX);
    ClearLogs();
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_ERR_WRITE);
    EXPECT_THAT(CamerasWithTraffic(), IsEmpty());
    cameras_.ExpectOnlyTestReferences();
    EXPECT_EQ(platform::LiveEnumerationObjects(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    EnumerationFailures, EnumerationFailureTest,
    ::testing::Values(FailureCase{"NoSystemEnumerator", {REGDB_E_CLASSNOTREG, S_OK}, false},
                      FailureCase{"CategoryNotEnumerable", {S_OK, E_FAIL}, false},
                      FailureCase{"ThreadWithoutCom", {S_OK, S_OK}, true}),
    CaseName());

// ---- Running out of memory --------------------------------------------------------------

struct MemoryCase {
    const char *name;
    std::string friendlyName;
    std::optional<std::string> devicePath;
};
void PrintTo(const MemoryCase &c, std::ostream *os) { *os << c.name; }

class EnumerationMemoryTest : public EnumerationTest, public ::testing::WithParamInterface<MemoryCase> {};

// Only the long texts of the second device need blocks this large; the
// platform's objects and the short names of the others fit below it.
constexpr std::size_t kLargeBlock = 256;

// The failure strikes at the second of three devices, when the first is already open. That camera
// must be released again, and the third must not be reached.
TEST_P(EnumerationMemoryTest, NoMemoryForANameFailsWithAnEmptyTable) {
    cameras_.Camera("Cam");  // opened and in the table before the failure
    DeviceSpec large;
    large.friendlyName = GetParam().friendlyName;
    large.devicePath = GetParam().devicePath;
    cameras_.Add(large);
    cameras_.Camera("Next");

    int32_t count = kUntouched;
    // With no allowance, the first allocation of at least kLargeBlock bytes fails, while smaller
    // ones go on succeeding.
    ArmAllocationFailure(0, kLargeBlock);
    const int32_t result = zMRAEAWB_EnumDevice(&count);
    // Disarmed before any check, since the test framework and Names() allocate on this same
    // thread.
    DisarmAllocationFailure();

    // Without this, a run in which no block was large enough would prove nothing about running out
    // of memory.
    EXPECT_TRUE(allocationFailed);
    EXPECT_EQ(result, ZMRA_ERR_ENUMERATION);
    EXPECT_EQ(count, kUntouched);
    EXPECT_THAT(Names(), IsEmpty());
    EXPECT_EQ(*cameras_[0].opens, 1);
    // The name is formed before the device is opened, so a failure on the name leaves this camera
    // untouched.
    EXPECT_EQ(*cameras_[1].opens, 0);
    EXPECT_EQ(*cameras_[2].opens, 0) << "the walk stops at the failure";
    cameras_.ExpectOnlyTestReferences();
    EXPECT_EQ(platform::LiveEnumerationObjects(), 0);

    // Nothing is left over that would spoil the next enumeration.
    EXPECT_EQ(Enumerate(), 3);
}

// Either text alone is enough to need a large block. In the second case the long run lies between
// "vid" and "&mi", so it belongs to the part kept in the display name.
INSTANTIATE_TEST_SUITE_P(
    EnumerationMemory, EnumerationMemoryTest,
    ::testing::Values(MemoryCase{"LongFriendlyName", std::string(300, 'F'), std::nullopt},
                      MemoryCase{"LongDevicePath", "Wide Cam", "usb#vid_1234&pid_5678" + std::string(300, 'p') + "&mi_00#"}),
    CaseName());

// Every allocation point in turn runs dry, in the library and in the
// platform alike: whatever the outcome, the table is consistent, nothing
// leaks and no reference is lost or released twice.
TEST_F(EnumerationTest, RunningOutAtAnyAllocationLeavesAConsistentTable) {
    cameras_.Camera("Front Camera Model", "vid_1234&pid_5678");
    cameras_.Camera("Desk Camera Model");
    cameras_.Camera("Back Camera Model", "vid_4321&pid_8765");

    bool sawFailure = false;
    bool ranToTheEnd = false;
    // Allows 0 allocations, then 1, then 2, and so on, until an enumeration finishes without
    // hitting the limit. Each round starts from the table the previous one left. The upper bound
    // only keeps a run that never finishes from looping forever; ranToTheEnd then fails the test.
    for (long allowed = 0; allowed < 10000 && !ranToTheEnd; ++allowed) {
        int32_t count = kUntouched;
        ArmAllocationFailure(allowed);
        const int32_t result = zMRAEAWB_EnumDevice(&count);
        DisarmAllocationFailure();
        ranToTheEnd = !allocationFailed;

        const std::vector<std::string> names = Names();
        if (result == ZMRA_ERR_ENUMERATION) {
            sawFailure = true;
            EXPECT_EQ(count, kUntouched);
            EXPECT_THAT(names, IsEmpty());
        } else {
            EXPECT_EQ(result, ZMRA_OK) << "after " << allowed << " allocations";
            // A failed allocation may still end in ZMRA_OK, for instance with fewer devices. What
            // must hold then is that the reported count matches the names that can be read.
            EXPECT_EQ(count, static_cast<int32_t>(names.size()));
        }
        EXPECT_EQ(platform::LiveEnumerationObjects(), 0) << "after " << allowed << " allocations";
        const DeviceTable &table = Module().table;
        // Which cameras are held depends on where the memory ran out, so the expectation is taken
        // from the table itself: a camera has a table reference exactly when one of the entries
        // points to it.
        cameras_.ExpectReferences([&](size_t i) {
            for (int32_t entry = 0; entry < table.count; ++entry)
                if (table.devices[entry] == cameras_[i].camera) return true;
            return false;
        });
    }
    EXPECT_TRUE(sawFailure);
    EXPECT_TRUE(ranToTheEnd);
    // The last round met no failure, so the complete listing must be back despite all the failed
    // rounds before it.
    EXPECT_THAT(Names(), ElementsAre("Front Camera Model:vid_1234 pid_5678", "Desk Camera Model",
                                     "Back Camera Model:vid_4321 pid_8765"));
}

// ---- Reading names -------------------------------------------------------------------------

struct BufferCase {
    const char *name;
    bool emptyName;
    int32_t bufferLength;
    int32_t expectedResult;
    bool expectName;        // the whole name and its zero unit
    bool expectZeroAtStart;  // only a zero unit at the start
};
void PrintTo(const BufferCase &c, std::ostream *os) { *os << c.name; }

class EnumerationNameBufferTest : public EnumerationTest, public ::testing::WithParamInterface<BufferCase> {};

// The buffer is exactly bufferLength units on the heap, so the sanitizer
// build catches any write beyond it; what lies unwritten keeps its filler.
TEST_P(EnumerationNameBufferTest, WritesOnlyWithinTheBuffer) {
    const BufferCase &c = GetParam();
    // The name takes 10 units, the colon 1, the vid part 8, the blank 1 and the pid part 8. With
    // the zero unit that makes 29, the smallest length that succeeds.
    const std::string name = c.emptyName ? "" : "USB Camera:vid_1234 pid_5678";  // 28 units
    if (c.emptyName) cameras_.Camera("");
    else cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    ASSERT_EQ(Enumerate(), 1);

    constexpr zMRA_WCHAR kFiller = 0xAAAA;
    // Lengths of zero or less still get four real units, so the pointer is valid and any write
    // shows up against the filler. A negative length must not reach the vector, where it would
    // become a huge size.
    std::vector<zMRA_WCHAR> buffer(c.bufferLength > 0 ? c.bufferLength : 4, kFiller);
    EXPECT_EQ(zMRAEAWB_GetDevicename(0, buffer.data(), c.bufferLength), c.expectedResult);

    std::vector<zMRA_WCHAR> expected(buffer.size(), kFiller);
    if (c.expectName) {
        std::copy(name.begin(), name.end(), expected.begin());
        expected[name.size()] = 0;
    }
    if (c.expectZeroAtStart) expected[0] = 0;
    EXPECT_EQ(buffer, expected);
}

// With 28 units the name would fit but its zero would not, so the call is refused and leaves an
// empty string, not a cut one. At length 0 or below there is no room even for that, and nothing
// may be written. An empty name needs one unit.
INSTANTIATE_TEST_SUITE_P(
    EnumerationNameBuffers, EnumerationNameBufferTest,
    ::testing::Values(BufferCase{"ExactFit", false, 29, ZMRA_OK, true, false},
                      BufferCase{"Roomy", false, 64, ZMRA_OK, true, false},
                      BufferCase{"NoRoomForTheZero", false, 28, ZMRA_ERR_BAD_ARGUMENT, false, true},
                      BufferCase{"OneUnit", false, 1, ZMRA_ERR_BAD_ARGUMENT, false, true},
                      BufferCase{"Zero", false, 0, ZMRA_ERR_BAD_ARGUMENT, false, false},
                      BufferCase{"Negative", false, -1, ZMRA_ERR_BAD_ARGUMENT, false, false},
                      BufferCase{"MostNegative", false, INT32_MIN, ZMRA_ERR_BAD_ARGUMENT, false, false},
                      BufferCase{"EmptyNameInOneUnit", true, 1, ZMRA_OK, true, false},
                      BufferCase{"EmptyNameInZero", true, 0, ZMRA_ERR_BAD_ARGUMENT, false, false}),
    CaseName());

struct IndexCase {
    const char *name;
    int32_t index;
    bool nullBuffer;
};
void PrintTo(const IndexCase &c, std::ostream *os) { *os << c.name; }

class EnumerationNameIndexTest : public EnumerationTest, public ::testing::WithParamInterface<IndexCase> {};

// A null buffer is answered as a bad index even when the index itself is valid, as in the
// NullBuffer case; ZMRA_ERR_BAD_ARGUMENT is kept for lengths that do not suffice.
TEST_P(EnumerationNameIndexTest, RefusesWithoutWriting) {
    cameras_.Camera("USB Camera", "vid_1234&pid_5678");
    cameras_.Camera("Desk Cam");
    ASSERT_EQ(Enumerate(), 2);
    std::vector<zMRA_WCHAR> buffer(64, 0x5555);
    const int32_t result =
        zMRAEAWB_GetDevicename(GetParam().index, GetParam().nullBuffer ? nullptr : buffer.data(), 64);
    EXPECT_EQ(result, ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(buffer, std::vector<zMRA_WCHAR>(64, 0x5555));
}

// Two devices are listed, so 1 is the last valid index and 2 the first one refused.
INSTANTIATE_TEST_SUITE_P(EnumerationNameIndices, EnumerationNameIndexTest,
                         ::testing::Values(IndexCase{"EqualToCount", 2, false}, IndexCase{"MinusOne", -1, false},
                                           IndexCase{"MostNegative", INT32_MIN, false},
                                           IndexCase{"NullBuffer", 0, true},
                                           IndexCase{"NullBufferAndBadIndex", 5, true}),
                         CaseName());

// Loading the module alone gives an empty table, so even index 0 is refused.
TEST_F(EnumerationTest, NoNameBeforeAnyEnumeration) {
    zMRA_WCHAR buffer[8] = {0x5555};
    EXPECT_EQ(zMRAEAWB_GetDevicename(0, buffer, 8), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(buffer[0], 0x5555);
}

// ---- Re-enumeration while another thread uses the camera ---------------------

// Each open hands out a camera of its own, which the table then owns alone,
// as a real capture filter is: the enumeration's release destroys it.
void ListCameraOpenedAfresh(const char *name) {
    // These cameras are not in cameras_, so the reference checks at teardown do not cover them.
    // The reference from Create passes to whoever opened the device.
    platform::VideoInputDevice device;
    device.friendlyName = Utf16(name);
    device.open = [](IBaseFilter **filter) {
        *filter = sim::SimCamera::Create();
        return S_OK;
    };
    platform::RegisterVideoInputDevice(std::move(device));
}

// One thread enumerates and selects while another reads a pin of the
// selected camera: the enumeration waits for the read before it releases
// the camera the read is using.
TEST_F(EnumerationTest, EnumerationWaitsForTheCallUsingTheCamera) {
    ListCameraOpenedAfresh("Cam A");
    ListCameraOpenedAfresh("Cam B");
    int32_t count = 0;
    // Filled and selected before the threads start, so the reader can find a camera from its first
    // call on.
    ASSERT_EQ(zMRAEAWB_EnumDevice(&count), ZMRA_OK);
    ASSERT_EQ(zMRAEAWB_SelectDevice(0), ZMRA_OK);

    // Each vector is written by one thread only and judged after both are done, so the lists need
    // no lock.
    std::vector<int32_t> enumerations;
    std::vector<std::pair<int32_t, uint8_t>> reads;
    RunTogether(
        [&] {
            // COM is per thread: the enumerating thread brings its own.
            CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
            for (int i = 0; i < kConcurrentRounds; ++i) {
                int32_t found = 0;
                // A failed call is recorded as -1, so the check that each value is 2 catches
                // failures and wrong counts alike.
                enumerations.push_back(zMRAEAWB_EnumDevice(&found) == ZMRA_OK ? found : -1);
                // Alternates between the two cameras, and ends the gap without a selection that
                // each enumeration leaves behind.
                zMRAEAWB_SelectDevice(i % 2);
            }
            CoUninitialize();
        },
        [&] {
            for (int i = 0; i < kConcurrentRounds; ++i) {
                // Differs from both accepted values, 0x01 and 0xFF, so a call that returns without
                // writing is noticed.
                uint8_t value = 0x77;
                const int32_t result = zMRAEAWB_GetGPIOValue(1, &value);
                reads.emplace_back(result, value);
            }
        });

    EXPECT_THAT(enumerations, ::testing::Each(2));
    for (const auto &[result, value] : reads) {
        // Either the selected camera's pin (0x01 on a fresh camera), or no
        // camera selected just after an enumeration: -21 with 0xFF.
        if (result == ZMRA_OK) {
            EXPECT_EQ(value, 0x01);
        } else {
            EXPECT_EQ(result, ZMRA_ERR_READ);
            EXPECT_EQ(value, 0xFF);
        }
    }
}

}  // namespace
