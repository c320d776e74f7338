// The DLL as a host loads it, finding simulated cameras through the
// system device enumerator, monikers, property bags and COM activation.
#include "support/cases.h"
#include "support/wire.h"
#include "system_enumerator.h"

#include <gmock/gmock.h>

#include <functional>

using namespace zmra;
using namespace zmra::wintest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

using Open = FilterSpec::Open;

class EnumerationTest : public SystemEnumeratorTest {};

// Shows how a name is built from the device path: the first "&" becomes a space, later ones stay,
// and the part from "&mi_" on is dropped. So "vid_0A0B&pid_0C0D&rev_0100&mi_02" gives "vid_0A0B
// pid_0C0D&rev_0100", with its letter case kept. Without a path the friendly name stands alone,
// with no colon.
TEST_F(EnumerationTest, NamesJoinTheFriendlyNameAndThePathIdentity) {
    Add(L"USB Camera", UsbPath(L"vid_1234&pid_5678&mi_00"));
    Add(L"Second Cam", UsbPath(L"vid_0A0B&pid_0C0D&rev_0100&mi_02"));
    filters_.Add({L"No Path Cam", std::nullopt, Open::AsCamera});

    EXPECT_EQ(Enumerate(), 3);
    EXPECT_EQ(Name(0), L"USB Camera:vid_1234 pid_5678");
    EXPECT_EQ(Name(1), L"Second Cam:vid_0A0B pid_0C0D&rev_0100");
    EXPECT_EQ(Name(2), L"No Path Cam");
    wchar_t buffer[8] = {L'x'};
    // Three entries make 3 the first index out of range. The 'x' in the buffer shows that a
    // refused call leaves the host's memory as it was.
    EXPECT_EQ(library_->GetDevicename(3, buffer, 8), ZMRA_ERR_BAD_INDEX);
    EXPECT_EQ(buffer[0], L'x');
    // Every listed filter was opened once.
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(RegisteredFilters::Opens(slot), 1) << slot;
}

TEST_F(EnumerationTest, AnEmptyCategoryGivesNoCamera) {
    // Starts at -1 so that the 0 below can only have been written by the library.
    int32_t count = -1;
    EXPECT_EQ(library_->EnumDevice(&count), ZMRA_OK);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(library_->SelectDevice(0), ZMRA_ERR_BAD_INDEX);
}

TEST_F(EnumerationTest, AFilterWithoutFriendlyNameIsSkipped) {
    Add(L"First", UsbPath(L"vid_0001&pid_0001&mi_00"));
    // Add returns the slot, which counts registered filters, while Name counts table entries. The
    // skipped filter holds slot 1 but gets no entry, so "Third" is slot 2 and entry 1.
    const int nameless = filters_.Add({std::nullopt, UsbPath(L"vid_0002&pid_0002&mi_00"), Open::AsCamera});
    Add(L"Third", UsbPath(L"vid_0003&pid_0003&mi_00"));

    EXPECT_EQ(Enumerate(), 2);
    EXPECT_EQ(Name(0), L"First:vid_0001 pid_0001");
    EXPECT_EQ(Name(1), L"Third:vid_0003 pid_0003");
    // The missing name must be noticed before the filter is opened, so its open count stays 0.
    EXPECT_EQ(RegisteredFilters::Opens(nameless), 0);
}

TEST_F(EnumerationTest, TheFirstTenFiltersTakeEntries) {
    // One filter more than the table takes. They share a single device path, so this also shows
    // that equal paths are not merged into one entry.
    for (int i = 0; i < 11; ++i) Add(L"Camera " + std::to_wstring(i), UsbPath(L"vid_1111&pid_2222&mi_00"));

    EXPECT_EQ(Enumerate(), 10);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(Name(i), L"Camera " + std::to_wstring(i) + L":vid_1111 pid_2222");
    EXPECT_EQ(RegisteredFilters::Opens(9), 1);
    EXPECT_EQ(RegisteredFilters::Opens(10), 0);  // neither named nor opened
}

// ---- One control on each camera -------------------------------------------

// {C6E13360-30AC-11D0-A18C-00A0C9118956}, the video-processing-amplifier set.
const GUID kVideoProcAmp = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};

struct ControlCase {
    const char *name;
    // Prepares camera `index` so that its answer is its own, calls the
    // control and checks what the camera saw and what the host got.
    std::function<void(const LoadedLibrary &, sim::SimCamera &, int index)> run;
};

// googletest finds this by argument-dependent lookup and prints a failing case by its name instead
// of dumping the bytes of the struct.
void PrintTo(const ControlCase &c, std::ostream *os) { *os << c.name; }

const ControlCase kControls[] = {
    {"EnableAE",
     [](const LoadedLibrary &library, sim::SimCamera &camera, int) {
         // These writes are the same for every camera, so the index is not needed; the traffic
         // check in the test that runs the case tells whether another camera was reached.
         EXPECT_EQ(library->EnableAE(), ZMRA_OK);
         EXPECT_THAT(test::Writes(camera),
                     ElementsAre(test::Fw(0xA0, 0x00), test::Fw(0xA1, 0x23), test::Fw(0xA2, 0x01)));
     }},
    {"GetGPIOValue",
     [](const LoadedLibrary &library, sim::SimCamera &camera, int index) {
         // Cameras 0, 1 and 2 hold 0x30, 0x31 and 0x32, so the value read back tells which of them
         // answered.
         camera.SetControllerRegister(0xF017, static_cast<uint8_t>(0x30 + index));
         uint8_t value = 0;
         EXPECT_EQ(library->GetGPIOValue(1, &value), ZMRA_OK);
         EXPECT_EQ(value, 0x30 + index);
         // One register read takes two requests. This has to be an ASSERT because the next line
         // indexes the list; the first payload carries register 0xF017 with its high byte first.
         ASSERT_EQ(camera.KsRequests().size(), 2u);
         EXPECT_THAT(test::Head(camera.KsRequests()[0].payload, 4), ElementsAre(0x82, 0xF0, 0x17, 0x00));
     }},
    {"SetPUPropVal",
     [](const LoadedLibrary &library, sim::SimCamera &camera, int index) {
         EXPECT_EQ(library->SetPUPropVal(0, 40 + index), ZMRA_OK);
         EXPECT_EQ(camera.StandardProperty(kVideoProcAmp, 0), 40 + index);
     }},
    {"ReadFlash",
     [](const LoadedLibrary &library, sim::SimCamera &camera, int index) {
         std::vector<uint8_t> &area = camera.FlashArea(200);
         // Gives each camera its own run of 16 bytes: camera 0 holds 0 to 15, camera 2 holds 32 to
         // 47.
         for (int i = 0; i < 16; ++i) area[i] = static_cast<uint8_t>(index * 16 + i);
         uint8_t buffer[16] = {};
         // Success is the number of bytes read here, not ZMRA_OK.
         EXPECT_EQ(library->ReadFlash(buffer, 16), 16);
         EXPECT_THAT(buffer, ElementsAreArray(area.data(), 16));
         // The read must not leave the camera's mutex held, or later users of that camera would be
         // locked out.
         EXPECT_FALSE(camera.MutexHeld());
     }},
};

// Adds the parameter through WithParamInterface, since the fixture already brings ::testing::Test
// and TestWithParam would add a second copy of that base.
class ControlOnEachCameraTest : public SystemEnumeratorTest,
                                public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlOnEachCameraTest, ReachesOnlyTheSelectedCamera) {
    for (int i = 0; i < 3; ++i) Add(L"Camera " + std::to_wstring(i), UsbPath(L"vid_1234&pid_5678&mi_00"));
    ASSERT_EQ(Enumerate(), 3);

    for (int index = 0; index < 3; ++index) {
        SCOPED_TRACE(index);
        // Clears all three logs before the selection, so the counts below cover this round alone.
        // Without it, round 1 would still see the traffic that camera 0 had in round 0.
        for (int slot = 0; slot < 3; ++slot) Camera(slot).ClearLog();
        ASSERT_EQ(library_->SelectDevice(index), ZMRA_OK);
        GetParam().run(library_, Camera(index), index);
        for (int other = 0; other < 3; ++other) {
            if (other == index) continue;
            EXPECT_EQ(Traffic(other), 0u) << "camera " << other;
        }
    }
    // Every interface a control obtained was given back: the table's and
    // the server's references are all that is left.
    for (int slot = 0; slot < 3; ++slot) EXPECT_EQ(Camera(slot).RefCount(), 2u) << slot;
}

INSTANTIATE_TEST_SUITE_P(Controls, ControlOnEachCameraTest, ::testing::ValuesIn(kControls),
                         test::CaseName());

// ---- Cameras that fail to open ------------------------------------------------

class FailedOpenTest : public SystemEnumeratorTest, public ::testing::WithParamInterface<Open> {};

// Unlike a filter without a name, one that cannot be opened keeps its place in the table, so
// "Other" stays at index 2. Selecting the broken entry succeeds; only the controls called
// afterwards fail.
TEST_P(FailedOpenTest, KeepsItsEntryAndAnswersAsNoCamera) {
    Add(L"Good", UsbPath(L"vid_0001&pid_0001&mi_00"));
    const int broken = Add(L"Broken", UsbPath(L"vid_0bad&pid_0bad&mi_00"), GetParam());
    Add(L"Other", UsbPath(L"vid_0003&pid_0003&mi_00"));

    ASSERT_EQ(Enumerate(), 3);
    EXPECT_EQ(Name(1), L"Broken:vid_0bad pid_0bad");
    EXPECT_EQ(RegisteredFilters::Camera(broken), nullptr);

    EXPECT_EQ(library_->SelectDevice(1), ZMRA_OK);
    EXPECT_EQ(library_->EnableAE(), ZMRA_ERR_WRITE);
    uint8_t value = 0;
    EXPECT_EQ(library_->GetGPIOValue(1, &value), ZMRA_ERR_READ);
    // The variable held 0 before the call, so a failed read does write to the host's variable, and
    // what it writes is 0xFF.
    EXPECT_EQ(value, 0xFF);
    int32_t property = 0;
    EXPECT_EQ(library_->GetPUPropVal(0, &property), ZMRA_ERR_READ);
    uint8_t flash[4] = {};
    // ReadFlash returns a byte count, so failure shows as 0 bytes instead of an error code.
    EXPECT_EQ(library_->ReadFlash(flash, 4), 0);
    // The failed calls must not have fallen through to a neighbouring camera.
    EXPECT_EQ(Traffic(0), 0u);
    EXPECT_EQ(Traffic(2), 0u);

    // The cameras around it still work.
    EXPECT_EQ(library_->SelectDevice(2), ZMRA_OK);
    EXPECT_EQ(library_->EnableAE(), ZMRA_OK);
    // The three operations are the three register writes of EnableAE, as listed in kControls.
    EXPECT_EQ(Camera(2).RegisterOps().size(), 3u);
}

INSTANTIATE_TEST_SUITE_P(Opening, FailedOpenTest, ::testing::Values(Open::Refused, Open::Unregistered),
                         [](const auto &info) {
                             // googletest accepts only letters, digits and underscores in these
                             // names, so each value gets a plain word.
                             return std::string(info.param == Open::Refused ? "ClassRefuses" : "ClassNotRegistered");
                         });

// ---- References ---------------------------------------------------------------

TEST_F(EnumerationTest, UnloadReleasesEveryCameraOnce) {
    Add(L"A", UsbPath(L"vid_000a&pid_000a&mi_00"));
    Add(L"B", UsbPath(L"vid_000b&pid_000b&mi_00"), Open::Refused);
    Add(L"C", UsbPath(L"vid_000c&pid_000c&mi_00"));
    ASSERT_EQ(Enumerate(), 3);
    ASSERT_EQ(library_->SelectDevice(2), ZMRA_OK);
    ASSERT_EQ(library_->EnableAE(), ZMRA_OK);
    // Slot 1 was refused and has no camera, so the loops name 0 and 2. Clearing the log after
    // EnableAE leaves only what the unload itself causes.
    for (int slot : {0, 2}) Camera(slot).ClearLog();

    library_.Unload();

    for (int slot : {0, 2}) {
        SCOPED_TRACE(slot);
        // Only the server's reference is left, and the library gave its own
        // back with exactly one Release.
        EXPECT_EQ(Camera(slot).RefCount(), 1u);
        ASSERT_EQ(Camera(slot).Log().size(), 1u);
        EXPECT_EQ(Camera(slot).Log()[0].kind, sim::TrafficEvent::Kind::Release);
    }
}

TEST_F(EnumerationTest, ASecondEnumerationReleasesTheFirstCameras) {
    Add(L"A", UsbPath(L"vid_000a&pid_000a&mi_00"));
    Add(L"B", UsbPath(L"vid_000b&pid_000b&mi_00"));
    ASSERT_EQ(Enumerate(), 2);
    // Taken before the second run, because Camera(slot) gives the new object afterwards. The
    // server's own reference keeps the old cameras alive, so they can still be examined below.
    sim::SimCamera *first[] = {&Camera(0), &Camera(1)};
    ASSERT_EQ(library_->SelectDevice(0), ZMRA_OK);

    ASSERT_EQ(Enumerate(), 2);
    EXPECT_EQ(Name(0), L"A:vid_000a pid_000a");
    EXPECT_EQ(Name(1), L"B:vid_000b pid_000b");
    for (int slot = 0; slot < 2; ++slot) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(RegisteredFilters::Opens(slot), 2);
        EXPECT_NE(&Camera(slot), first[slot]);  // opened anew
        EXPECT_EQ(first[slot]->RefCount(), 1u);
        EXPECT_EQ(Camera(slot).RefCount(), 2u);
    }
    // The old selection went with the old cameras: nothing is selected.
    EXPECT_EQ(library_->EnableAE(), ZMRA_ERR_WRITE);
    // The write reached neither the old camera nor, as the next line checks, the new one at the
    // same index.
    EXPECT_TRUE(first[0]->RegisterOps().empty());
    EXPECT_EQ(Traffic(0), 0u);
}

// ---- Faults reach the host through the real stack -------------------------------

TEST_F(EnumerationTest, AFailedRequestOnTheCameraFailsTheControl) {
    Add(L"A", UsbPath(L"vid_000a&pid_000a&mi_00"));
    ASSERT_EQ(Enumerate(), 1);
    ASSERT_EQ(library_->SelectDevice(0), ZMRA_OK);
    sim::Fault fault;
    fault.requestIndex = 1;  // the get that completes the first write
    Camera(0).InjectFault(fault);

    // EnableAE makes three register writes, each a set followed by a get. Exactly two requests
    // show that it stops at the first failed write and does not attempt the others.
    EXPECT_EQ(library_->EnableAE(), ZMRA_ERR_WRITE);
    const std::vector<sim::TrafficEvent> requests = Camera(0).KsRequests();
    ASSERT_EQ(requests.size(), 2u);
    test::ExpectXuHeader(requests[0], 3, true, 64);
    test::ExpectXuHeader(requests[1], 3, false, 64);
    EXPECT_EQ(requests[1].result, E_FAIL);
    // The failing path must give back the interfaces it obtained as well; the count is the same as
    // after a successful control.
    EXPECT_EQ(Camera(0).RefCount(), 2u);
}

}  // namespace
