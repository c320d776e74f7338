// The standard properties of the uvcvideo source: every row of the table
// as a V4L2 control, with its conversion at the edges, the flags word, ids
// outside the table, failed control ioctls, and the controls that uvcvideo
// locks while their automatic companion is on (the testbed's cameras power
// up in auto mode, as real ones do).
#include "uvc_fixture.h"

#include <linux/videodev2.h>

#include <cerrno>
#include <climits>

namespace {

using ::testing::ElementsAre;
using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::Held;
using zmra::test::IoctlFault;
using zmra::test::IoctlRecord;
using zmra::test::UvcTest;

// Follows property values from the host's calls down to the ioctls of a fake camera, and back up.
// A test plants a value in the driver or lays a fault on a request, makes the call, and then
// compares the result, the control's value and the ioctl log. Set says which pair of host calls a
// table row uses; Get and Put of UvcOneCamera hide that, so one test body serves both property
// sets. The flags test goes past the host and asks the listed filter's property set directly,
// because the host's calls return the value alone. Tests that count requests clear the log first.
enum class Set { ProcAmp, Camera };

// The controls uvcvideo refuses to set while their companion is not in
// manual mode, with the companion and its manual value.
struct Companion {
    uint32_t control;
    uint32_t companion;
    // Not 0 for each companion: V4L2_EXPOSURE_MANUAL is 1, while the other three are switches
    // whose manual state is 0.
    int32_t manual;
};
// The expected side of the checks on locked controls. A control added to the LockedCase rows needs
// a row here too, since that test uses the lookup's result without checking it for null.
const Companion kLocked[] = {
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 0},
};
const Companion *LockedBy(uint32_t cid) {
    for (const Companion &c : kLocked)
        if (c.control == cid) return &c;
    // Null means that the control has no lock, and its set is expected as a plain request.
    return nullptr;
}

// Holds two separate pairs: driverValue is read as ksValue, and ksSet is written as driverSet. The
// second need not undo the first, so a row can test one edge of reading and another of writing.
struct PropertyCase {
    const char *label;
    Set set;
    int32_t id;
    uint32_t cid;
    int32_t driverValue;  // what the driver holds
    // V4L2 counts pan and tilt in arc seconds, 3600 to a degree, and a read cuts toward zero:
    // -36000 gives -10, 7199 gives 1 and -3599 gives 0.
    int32_t ksValue;      // what a Get answers
    int32_t ksSet;        // a value Set
    // Pan -7 is stored as -7 x 3600 = -25200. A product too large for 32 bits stops at INT32_MAX
    // and does not wrap to a negative angle.
    int32_t driverSet;    // what the driver then holds
};
void PrintTo(const PropertyCase &c, std::ostream *os) { *os << c.label; }

// One camera, listed and selected.
class UvcOneCamera : public UvcTest {
protected:
    void SetUp() override {
        UvcTest::SetUp();
        node_ = &bed_.AddUsbCamera(CameraSpec());
        // A failed ASSERT in SetUp makes gtest skip the test body, so no test runs without a
        // selected camera.
        ASSERT_EQ(host_.Enumerate(), 1);
        ASSERT_EQ(host_.Select(0), ZMRA_OK);
    }
    int32_t Get(Set set, int32_t id, int32_t *value) {
        return set == Set::ProcAmp ? host_.GetPU(id, value) : host_.GetCT(id, value);
    }
    int32_t Put(Set set, int32_t id, int32_t value) {
        return set == Set::ProcAmp ? host_.SetPU(id, value) : host_.SetCT(id, value);
    }

    FakeNode *node_ = nullptr;
};

class UvcPropertyRow : public UvcOneCamera, public ::testing::WithParamInterface<PropertyCase> {};

TEST_P(UvcPropertyRow, GetAndSetGoToTheControlConverted) {
    const PropertyCase &c = GetParam();
    // Planted in the driver itself, so the read is tested apart from the write; a matching mistake
    // in both conversions cannot cancel out.
    node_->SetControl(c.cid, c.driverValue);
    int32_t value = 0;
    ASSERT_EQ(Get(c.set, c.id, &value), ZMRA_OK);
    EXPECT_EQ(value, c.ksValue);
    ASSERT_EQ(Put(c.set, c.id, c.ksSet), ZMRA_OK);
    EXPECT_EQ(node_->Control(c.cid), c.driverSet);

    std::vector<IoctlRecord> log = node_->Log();
    ASSERT_FALSE(log.empty());
    if (const Companion *locked = LockedBy(c.cid)) {
        // Switched to manual and set in one request.
        EXPECT_EQ(log.back().request, static_cast<unsigned long>(VIDIOC_S_EXT_CTRLS));
        // ElementsAre checks the order as well: the companion has to stand before the control that
        // it unlocks.
        EXPECT_THAT(log.back().controls, ElementsAre(std::pair(locked->companion, locked->manual),
                                                     std::pair(c.cid, c.driverSet)));
        EXPECT_EQ(node_->Control(locked->companion), locked->manual);
    } else {
        // A control without a lock must go out by the plain request, as the last thing logged.
        EXPECT_EQ(log.back().request, static_cast<unsigned long>(VIDIOC_S_CTRL));
        EXPECT_EQ(log.back().cid, c.cid);
    }
}

constexpr int32_t kMax = INT32_MAX;

// Exposure is a power of two in seconds against units of 100 us. Reading 312 units takes
// log2(0.0312), about -5.002, and gives -5; setting -5 takes 10000/32 = 312.5 and stores 313.
// Reading 0 answers as 1 unit does, -13. Setting -40 would come to 0 and is raised to 1, and
// setting 30 exceeds 32 bits and is held at INT32_MAX. Iris reads divide by ten and round: 285
// gives 29, 44 gives 4.
INSTANTIATE_TEST_SUITE_P(
    Table, UvcPropertyRow,
    ::testing::Values(
        PropertyCase{"Brightness", Set::ProcAmp, 0, V4L2_CID_BRIGHTNESS, 37, 37, -5, -5},
        PropertyCase{"Contrast", Set::ProcAmp, 1, V4L2_CID_CONTRAST, 95, 95, 10, 10},
        PropertyCase{"Hue", Set::ProcAmp, 2, V4L2_CID_HUE, -180, -180, 40, 40},
        PropertyCase{"Saturation", Set::ProcAmp, 3, V4L2_CID_SATURATION, 64, 64, 0, 0},
        PropertyCase{"Sharpness", Set::ProcAmp, 4, V4L2_CID_SHARPNESS, 3, 3, 7, 7},
        PropertyCase{"Gamma", Set::ProcAmp, 5, V4L2_CID_GAMMA, 100, 100, 300, 300},
        PropertyCase{"WhiteBalance", Set::ProcAmp, 7, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600, 4600, 6500, 6500},
        PropertyCase{"BacklightCompensation", Set::ProcAmp, 8, V4L2_CID_BACKLIGHT_COMPENSATION, 1, 1, 2, 2},
        PropertyCase{"Gain", Set::ProcAmp, 9, V4L2_CID_GAIN, 0, 0, 255, 255},
        PropertyCase{"PowerlineFrequency", Set::ProcAmp, 13, V4L2_CID_POWER_LINE_FREQUENCY, 1, 1, 2, 2},
        PropertyCase{"PanNegative", Set::Camera, 0, V4L2_CID_PAN_ABSOLUTE, -36000, -10, -7, -25200},
        PropertyCase{"PanTruncatesTowardZero", Set::Camera, 0, V4L2_CID_PAN_ABSOLUTE, -3599, 0, 180, 648000},
        PropertyCase{"PanSetClamped", Set::Camera, 0, V4L2_CID_PAN_ABSOLUTE, 7199, 1, kMax, kMax},
        PropertyCase{"Tilt", Set::Camera, 1, V4L2_CID_TILT_ABSOLUTE, 7200, 2, -3, -10800},
        PropertyCase{"Zoom", Set::Camera, 3, V4L2_CID_ZOOM_ABSOLUTE, 100, 100, 500, 500},
        PropertyCase{"ExposureAtOneUnit", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, 1, -13, -13, 1},
        PropertyCase{"ExposureOneSecond", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, 10000, 0, 0, 10000},
        PropertyCase{"ExposureRounds", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, 312, -5, -5, 313},
        PropertyCase{"ExposureLarge", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, kMax, 18, 3, 80000},
        PropertyCase{"ExposureZeroReadsShortest", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, 0, -13, -14, 1},
        PropertyCase{"ExposureSetFloorsAtOne", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, 2, -12, -40, 1},
        PropertyCase{"ExposureSetClamped", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, 20000, 1, 30, kMax},
        // KS f-stop x 10, V4L2 f-stop x 100.
        PropertyCase{"Iris", Set::Camera, 5, V4L2_CID_IRIS_ABSOLUTE, 280, 28, 56, 560},
        PropertyCase{"IrisRoundsToATenth", Set::Camera, 5, V4L2_CID_IRIS_ABSOLUTE, 285, 29, 14, 140},
        PropertyCase{"IrisSetClamped", Set::Camera, 5, V4L2_CID_IRIS_ABSOLUTE, 44, 4, kMax, kMax},
        PropertyCase{"Focus", Set::Camera, 6, V4L2_CID_FOCUS_ABSOLUTE, 0, 0, 250, 250},
        PropertyCase{"Privacy", Set::Camera, 8, V4L2_CID_PRIVACY, 0, 0, 1, 1},
        PropertyCase{"AutoExposurePriority", Set::Camera, 19, V4L2_CID_EXPOSURE_AUTO_PRIORITY, 1, 1, 0, 0}),
    [](const ::testing::TestParamInfo<PropertyCase> &info) { return std::string(info.param.label); });

class UvcPropertyTest : public UvcOneCamera {};

TEST_F(UvcPropertyTest, IdsOutsideTheTableFailWithoutAnIoctl) {
    // Both are row 0 of their set. With them present, an unknown id that wrongly fell back to row
    // 0 would succeed and be noticed.
    for (uint32_t cid : {V4L2_CID_BRIGHTNESS, V4L2_CID_PAN_ABSOLUTE}) node_->SetControl(cid, 1);
    node_->ClearLog();
    int32_t value = 99;
    // 6 and 10 to 12 are gaps between the rows, 14 and -1 lie beyond either end. The camera ids
    // below do the same: 2, 7, 9 and 18 are gaps, 20 and 1000 lie past the last row, 19.
    for (int32_t id : {6, 10, 11, 12, 14, -1}) {
        EXPECT_EQ(host_.GetPU(id, &value), ZMRA_ERR_PROPERTY_READ) << id;
        EXPECT_EQ(host_.SetPU(id, 1), ZMRA_ERR_PROPERTY_WRITE) << id;
    }
    for (int32_t id : {2, 7, 9, 18, 20, 1000}) {
        EXPECT_EQ(host_.GetCT(id, &value), ZMRA_ERR_PROPERTY_READ) << id;
        EXPECT_EQ(host_.SetCT(id, 1), ZMRA_ERR_PROPERTY_WRITE) << id;
    }
    // A failed Get leaves the caller's variable as it was.
    EXPECT_EQ(value, 99);
    EXPECT_TRUE(node_->Log().empty());
}

TEST_F(UvcPropertyTest, AControlTheDriverLacksOrAFailedIoctlIsAFailure) {
    int32_t value = 5;
    EXPECT_EQ(host_.GetPU(0, &value), ZMRA_ERR_PROPERTY_READ) << "no brightness control: EINVAL";
    EXPECT_EQ(value, 5);
    // Added only now, because the Get above needed the control to be missing.
    node_->SetControl(V4L2_CID_BRIGHTNESS, 10);
    // errno 21 (EISDIR) must not come back as ERROR_NOT_READY, which a Set counts as done.
    for (int error : {EIO, EBUSY, EISDIR}) {
        // The control itself exists and would accept 20, so the failure can come only from the
        // injected errno.
        node_->InjectFault({VIDIOC_S_CTRL, {}, {}, {}, 0, 1, error});
        EXPECT_EQ(host_.SetPU(0, 20), ZMRA_ERR_PROPERTY_WRITE) << error;
        node_->InjectFault({VIDIOC_G_CTRL, {}, {}, {}, 0, 1, error});
        EXPECT_EQ(host_.GetPU(0, &value), ZMRA_ERR_PROPERTY_READ) << error;
    }
    // Still 10 and not 20: the failed sets changed nothing in the driver.
    EXPECT_EQ(node_->Control(V4L2_CID_BRIGHTNESS), 10);
    EXPECT_EQ(value, 5);
}

struct AutoCase {
    const char *label;
    const GUID *set;
    ULONG id;
    uint32_t cid;
    // Empty when the row gives the camera no automatic control to consult.
    std::optional<std::pair<uint32_t, int32_t>> counterpart;  // auto control and its value
    // 1 stands for automatic and 2 for manual, as in the KS property flags.
    ULONG flags;
};
void PrintTo(const AutoCase &c, std::ostream *os) { *os << c.label; }

class UvcAutoFlags : public UvcTest, public ::testing::WithParamInterface<AutoCase> {};

TEST_P(UvcAutoFlags, GetWritesTheFlagsWordFromTheAutoCounterpart) {
    const AutoCase &c = GetParam();
    FakeNode &node = bed_.AddUsbCamera(CameraSpec());
    // One raw value for each row, so the expected result below differs only by the property's
    // conversion.
    node.SetControl(c.cid, 10000);
    if (c.counterpart) node.SetControl(c.counterpart->first, c.counterpart->second);
    std::vector<zmra::test::ListedCamera> listed = ListCategory();
    ASSERT_EQ(listed.size(), 1u);
    Held<IKsPropertySet> properties = Interface<IKsPropertySet>(listed[0].filter, IID_IKsPropertySet);

    // Laid out as the KS property structure: the set's GUID in bytes 0 to 15, the id at 16, the
    // request flags at 20, then the value at 24 and its flags at 28. One buffer serves as request
    // and answer. The fields are copied with memcpy because a byte array promises no alignment for
    // wider types.
    uint8_t buffer[40] = {};
    std::memcpy(buffer, c.set, sizeof(GUID));
    std::memcpy(buffer + 16, &c.id, 4);
    const ULONG get = 2;
    std::memcpy(buffer + 20, &get, 4);
    DWORD returned = 0;
    ASSERT_EQ(properties->Get(*c.set, c.id, buffer, 40, buffer, 40, &returned), S_OK);
    int32_t value = 0;
    ULONG flags = 0;
    std::memcpy(&value, buffer + 24, 4);
    std::memcpy(&flags, buffer + 28, 4);
    // The set must be compared along with the id, since ids 4 and 5 are sharpness and gamma in the
    // other set.
    const bool exposure = *c.set == PROPSETID_VIDCAP_CAMERACONTROL && c.id == 4;
    const bool iris = *c.set == PROPSETID_VIDCAP_CAMERACONTROL && c.id == 5;
    EXPECT_EQ(value, exposure ? 0 : iris ? 1000 : 10000) << "10000 units of 100 us are 2^0 s; f/100 is 1000 tenths";
    EXPECT_EQ(flags, c.flags);
}

// One V4L2 exposure mode decides two flags: aperture priority makes exposure automatic (1) but
// leaves iris manual (2), and shutter priority makes iris automatic. ContrastHasNone turns
// automatic gain on and still expects 2, so a property must not borrow another's counterpart. With
// no counterpart on the camera the answer is also 2.
INSTANTIATE_TEST_SUITE_P(
    Table, UvcAutoFlags,
    ::testing::Values(
        AutoCase{"BrightnessAuto", &PROPSETID_VIDCAP_VIDEOPROCAMP, 0, V4L2_CID_BRIGHTNESS,
                 std::pair<uint32_t, int32_t>{V4L2_CID_AUTOBRIGHTNESS, 1}, 1},
        AutoCase{"BrightnessManual", &PROPSETID_VIDCAP_VIDEOPROCAMP, 0, V4L2_CID_BRIGHTNESS,
                 std::pair<uint32_t, int32_t>{V4L2_CID_AUTOBRIGHTNESS, 0}, 2},
        AutoCase{"BrightnessWithoutCounterpart", &PROPSETID_VIDCAP_VIDEOPROCAMP, 0, V4L2_CID_BRIGHTNESS, {}, 2},
        AutoCase{"WhiteBalanceAuto", &PROPSETID_VIDCAP_VIDEOPROCAMP, 7, V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                 std::pair<uint32_t, int32_t>{V4L2_CID_AUTO_WHITE_BALANCE, 1}, 1},
        AutoCase{"GainAuto", &PROPSETID_VIDCAP_VIDEOPROCAMP, 9, V4L2_CID_GAIN,
                 std::pair<uint32_t, int32_t>{V4L2_CID_AUTOGAIN, 1}, 1},
        AutoCase{"ContrastHasNone", &PROPSETID_VIDCAP_VIDEOPROCAMP, 1, V4L2_CID_CONTRAST,
                 std::pair<uint32_t, int32_t>{V4L2_CID_AUTOGAIN, 1}, 2},
        AutoCase{"ExposureAperturePriority", &PROPSETID_VIDCAP_CAMERACONTROL, 4, V4L2_CID_EXPOSURE_ABSOLUTE,
                 std::pair<uint32_t, int32_t>{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}, 1},
        AutoCase{"ExposureManual", &PROPSETID_VIDCAP_CAMERACONTROL, 4, V4L2_CID_EXPOSURE_ABSOLUTE,
                 std::pair<uint32_t, int32_t>{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL}, 2},
        AutoCase{"IrisShutterPriority", &PROPSETID_VIDCAP_CAMERACONTROL, 5, V4L2_CID_IRIS_ABSOLUTE,
                 std::pair<uint32_t, int32_t>{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_SHUTTER_PRIORITY}, 1},
        AutoCase{"IrisAperturePriority", &PROPSETID_VIDCAP_CAMERACONTROL, 5, V4L2_CID_IRIS_ABSOLUTE,
                 std::pair<uint32_t, int32_t>{V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}, 2},
        AutoCase{"FocusAuto", &PROPSETID_VIDCAP_CAMERACONTROL, 6, V4L2_CID_FOCUS_ABSOLUTE,
                 std::pair<uint32_t, int32_t>{V4L2_CID_FOCUS_AUTO, 1}, 1}),
    [](const ::testing::TestParamInfo<AutoCase> &info) { return std::string(info.param.label); });

struct LockedCase {
    const char *label;
    Set set;
    int32_t id;
    uint32_t cid;
    int32_t ksValue;
    int32_t driverValue;
};
void PrintTo(const LockedCase &c, std::ostream *os) { *os << c.label; }

class UvcLockedControl : public UvcOneCamera, public ::testing::WithParamInterface<LockedCase> {
protected:
    const LockedCase &Case() const { return GetParam(); }
};

TEST_P(UvcLockedControl, ASetOnACameraInAutoModeSwitchesToManualInOneRequest) {
    const LockedCase &c = Case();
    const Companion &locked = *LockedBy(c.cid);
    // 1 is none of the expected driver values, so the check after the set cannot pass on what was
    // planted.
    node_->SetControl(c.cid, 1);
    // Drops what listing, selecting and planting may have logged, so the requests counted below
    // come from the one Put.
    node_->ClearLog();
    ASSERT_EQ(Put(c.set, c.id, c.ksValue), ZMRA_OK) << "the camera powered up in auto mode";
    EXPECT_EQ(node_->Control(c.cid), c.driverValue);
    EXPECT_EQ(node_->Control(locked.companion), locked.manual);
    std::vector<IoctlRecord> sets;
    // Gathers both kinds of set, so a plain attempt that was refused and then repeated with the
    // companion would count as two and fail.
    for (const IoctlRecord &r : node_->Log())
        if (r.request == VIDIOC_S_EXT_CTRLS || r.request == VIDIOC_S_CTRL) sets.push_back(r);
    ASSERT_EQ(sets.size(), 1u) << "one request sets both";
    EXPECT_EQ(sets[0].request, static_cast<unsigned long>(VIDIOC_S_EXT_CTRLS));
    // The request must succeed at the first try; a refusal would be recorded here.
    EXPECT_EQ(sets[0].error, 0);

    // The camera's companion was asked for once while the node is open.
    node_->ClearLog();
    // The same value once more: the set has to work from what was learned about the companion the
    // first time.
    ASSERT_EQ(Put(c.set, c.id, c.ksValue), ZMRA_OK);
    for (const IoctlRecord &r : node_->Log()) EXPECT_NE(r.request, static_cast<unsigned long>(VIDIOC_QUERYCTRL));
    EXPECT_TRUE(messages_.empty());
}

TEST_P(UvcLockedControl, WithoutTheCompanionTheValueIsSetAlone) {
    const LockedCase &c = Case();
    CameraSpec spec;
    // This camera joins the one from SetUp, so it needs its own port and nodes. Node 20 sorts
    // after the first camera's node and makes it index 1.
    spec.port = "1-9";
    spec.captureNode = 20;
    spec.metadataNode = -1;
    // Leaves out the automatic controls, so there is no companion to switch.
    spec.autoModes = false;
    FakeNode &plain = bed_.AddUsbCamera(spec);
    plain.SetControl(c.cid, 1);
    // The enumeration in SetUp ran before this camera existed, so the list must be made again.
    ASSERT_EQ(host_.Enumerate(), 2);
    ASSERT_EQ(host_.Select(1), ZMRA_OK);
    ASSERT_EQ(Put(c.set, c.id, c.ksValue), ZMRA_OK);
    EXPECT_EQ(plain.Control(c.cid), c.driverValue);
    // Naming a control that the camera lacks could make a combined request fail as a whole, so the
    // value must go out by itself.
    EXPECT_EQ(plain.Log().back().request, static_cast<unsigned long>(VIDIOC_S_CTRL));
}

INSTANTIATE_TEST_SUITE_P(
    Controls, UvcLockedControl,
    ::testing::Values(LockedCase{"Exposure", Set::Camera, 4, V4L2_CID_EXPOSURE_ABSOLUTE, -5, 313},
                      LockedCase{"WhiteBalance", Set::ProcAmp, 7, V4L2_CID_WHITE_BALANCE_TEMPERATURE, 5000, 5000},
                      LockedCase{"Focus", Set::Camera, 6, V4L2_CID_FOCUS_ABSOLUTE, 120, 120},
                      LockedCase{"Hue", Set::ProcAmp, 2, V4L2_CID_HUE, -20, -20}),
    [](const ::testing::TestParamInfo<LockedCase> &info) { return std::string(info.param.label); });

struct RefusalCase {
    int error;
    const char *cause;  // in the one debug line; "" for none
};
// The suite below has no name generator, so its tests are only numbered; the errno printed here
// tells them apart.
void PrintTo(const RefusalCase &c, std::ostream *os) { *os << "errno " << c.error; }

class UvcControlRefusal : public UvcOneCamera, public ::testing::WithParamInterface<RefusalCase> {
protected:
    const RefusalCase &Case() const { return GetParam(); }
};

TEST_P(UvcControlRefusal, ARefusalNamesItsCauseAndAMissingControlNothing) {
    const RefusalCase &c = Case();
    // Contrast has no lock, so its set goes out as VIDIOC_S_CTRL, the request on which the fault
    // is laid.
    node_->SetControl(V4L2_CID_CONTRAST, 10);
    node_->InjectFault({VIDIOC_S_CTRL, {}, {}, {}, 0, 1, c.error});
    EXPECT_EQ(host_.SetPU(1, 20), ZMRA_ERR_PROPERTY_WRITE);
    node_->InjectFault({VIDIOC_G_CTRL, {}, {}, {}, 0, 1, c.error});
    int32_t value = 0;
    // The caller gets the same code whatever the errno was; only the message tells the causes
    // apart.
    EXPECT_EQ(host_.GetPU(1, &value), ZMRA_ERR_PROPERTY_READ);
    // ENOTTY and EINVAL mean that the control is not there, which is normal for a camera and must
    // not fill the log.
    if (*c.cause == '\0') {
        EXPECT_TRUE(messages_.empty());
        return;
    }
    // 0x00980901 is V4L2_CID_CONTRAST. One line per failed call is expected, the set before the
    // get, as they were made.
    EXPECT_THAT(messages_, ElementsAre("/dev/video0: V4L2 control 0x00980901, set: " + std::string(c.cause) + "\n",
                                       "/dev/video0: V4L2 control 0x00980901, get: " + std::string(c.cause) + "\n"));
}

// EIO shows the fallback, the C library's own text for the errno. The last four have a wording of
// their own, since the library's text would say nothing about the camera.
INSTANTIATE_TEST_SUITE_P(
    Errors, UvcControlRefusal,
    ::testing::Values(
        RefusalCase{ENOTTY, ""}, RefusalCase{EINVAL, ""}, RefusalCase{EIO, "Input/output error"},
        RefusalCase{EACCES, "the control is locked: its automatic mode is on, or it cannot be set (EACCES)"},
        RefusalCase{ERANGE, "the value is outside the control's range (UVC error \"Out of range\", ERANGE)"},
        RefusalCase{EILSEQ, "the camera refused it in its present state (UVC error \"Wrong state\", EILSEQ)"},
        RefusalCase{EREMOTE, "the camera is not powered for it (UVC error \"Power\", EREMOTE)"}));

}  // namespace
