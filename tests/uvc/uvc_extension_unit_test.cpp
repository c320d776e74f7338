// Extension-unit requests of the uvcvideo source: the unit found by GUID,
// UVC_GET_LEN and length adaptation, flash chunks padded to the control's
// length, uvcvideo's rules for extension units, short replies, interrupted
// ioctls, and failures at every step.
#include "uvc_fixture.h"

#include <linux/usb/video.h>
#include <linux/uvcvideo.h>

#include <cerrno>

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using zmra::test::CameraSpec;
using zmra::test::ExtensionUnitSpec;
using zmra::test::FakeNode;
using zmra::test::Held;
using zmra::test::IoctlFault;
using zmra::test::IoctlRecord;
using zmra::test::kOtherUnitGuid;
using zmra::test::kVendorUnitGuid;
using zmra::test::ShortReply;
using zmra::test::UvcTest;

// Sends requests to the vendor extension unit of a fake V4L2 node and checks which UVC queries
// reach the node and what comes back. Some tests call KsProperty on the camera's IKsControl
// directly, and the others go through the library's exports, where one pin or flash call turns
// into several queries. A test adds its camera to bed_ first, then enumerates and selects or calls
// OpenControl, since only a camera that is already there can be listed. Faults and scripted
// replies are set before the call under test. The outcome is judged by the result, the node's log
// of queries and the debug lines in messages_.
const GUID kExtensionUnitSet = {0xC2B1CCAD, 0xABF6, 0x48B8, {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};
constexpr ULONG kGetTopology = KSPROPERTY_TYPE_GET | KSPROPERTY_TYPE_TOPOLOGY;
constexpr ULONG kSetTopology = KSPROPERTY_TYPE_SET | KSPROPERTY_TYPE_TOPOLOGY;

// Builds a request header that is valid by default; a test changes the one part it wants to be
// wrong.
KSP_NODE Header(ULONG selector, ULONG flags, const GUID &set = kExtensionUnitSet) {
    KSP_NODE header{};
    header.Property.Set = set;
    header.Property.Id = selector;
    header.Property.Flags = flags;
    // This is the node number in the request, not the unit id on the USB side: the messages
    // expected below name unit 4 for this same header.
    header.NodeId = 3;
    return header;
}

// (query, selector) of each extension-unit query, in order.
std::vector<std::pair<int, int>> Steps(const std::vector<IoctlRecord> &queries) {
    std::vector<std::pair<int, int>> steps;
    for (const IoctlRecord &q : queries) steps.emplace_back(q.query, q.selector);
    return steps;
}

class UvcExtensionUnitTest : public UvcTest {
protected:
    // One camera, opened through the platform; its IKsControl.
    Held<IKsControl> OpenControl(const CameraSpec &spec = CameraSpec()) {
        // bed_ owns the node; node_ only points to it, so that a test can script it and read its
        // log.
        node_ = &bed_.AddUsbCamera(spec);
        listed_ = ListCategory();
        EXPECT_EQ(listed_.size(), 1u);
        // The function returns a value, so it cannot use ASSERT; at() throws on an empty list
        // instead of reading past its end.
        EXPECT_EQ(listed_.at(0).openResult, S_OK);
        return Interface<IKsControl>(listed_.at(0).filter, IID_IKsControl);
    }

    FakeNode *node_ = nullptr;
    std::vector<zmra::test::ListedCamera> listed_;
};

// One arrangement of extension units on a camera, and the unit id that every query must carry.
struct UnitLayout {
    const char *label;
    std::vector<ExtensionUnitSpec> units;
    uint8_t interfaceNumber;
    int expectedUnit;  // -1: the camera has no vendor unit
};
// Makes a failing case show its label instead of the raw bytes of the struct.
void PrintTo(const UnitLayout &c, std::ostream *os) { *os << c.label; }

class UvcUnitLayout : public UvcTest, public ::testing::WithParamInterface<UnitLayout> {};

// The unit ids and the interface number vary while the calls stay the same, so a fixed unit id in
// the request path would fail at least one layout.
TEST_P(UvcUnitLayout, RequestsGoToTheUnitWithTheVendorGuid) {
    CameraSpec spec;
    spec.units = GetParam().units;
    spec.controlInterface = GetParam().interfaceNumber;
    // The camera answers behind whichever unit id carries the vendor GUID.
    FakeNode &node = bed_.AddUsbCamera(spec);

    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    // All three calls are made before the results are judged, so that the layout without the
    // vendor unit covers a write, a read and a flash read.
    const int32_t written = host_.SetGpio(2, 0xA5);
    uint8_t value = 0;
    const int32_t read = host_.GetGpio(2, &value);
    uint8_t flash[64] = {};
    const int32_t flashBytes = host_.ReadFlash(flash, 64);

    if (GetParam().expectedUnit < 0) {
        EXPECT_EQ(written, ZMRA_ERR_WRITE);
        EXPECT_EQ(read, ZMRA_ERR_READ);
        // ReadFlash returns a count of bytes, so its failure is 0 and not an error code.
        EXPECT_EQ(flashBytes, 0);
        EXPECT_TRUE(node.Queries().empty()) << "no ioctl without the unit";
        return;
    }
    EXPECT_EQ(written, ZMRA_OK);
    EXPECT_EQ(read, ZMRA_OK);
    EXPECT_EQ(value, 0xA5);
    EXPECT_EQ(flashBytes, 64);
    // Reading the pin back could succeed without the camera having changed; its register shows
    // that the value arrived.
    EXPECT_EQ(node.Camera().ControllerRegister(0xF019), 0xA5) << "the camera took the write";
    // The log includes the length queries, which must go to the same unit as the data.
    for (const IoctlRecord &query : node.Queries()) {
        EXPECT_EQ(query.unit, GetParam().expectedUnit);
        EXPECT_EQ(query.error, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, UvcUnitLayout,
    ::testing::Values(UnitLayout{"VendorUnitSecond", {{3, kOtherUnitGuid}, {4, kVendorUnitGuid}}, 0, 4},
                      UnitLayout{"VendorUnitFirst", {{9, kVendorUnitGuid}, {3, kOtherUnitGuid}}, 0, 9},
                      UnitLayout{"OnInterfaceTwo", {{3, kOtherUnitGuid}, {6, kVendorUnitGuid}}, 2, 6},
                      UnitLayout{"NoVendorUnit", {{3, kOtherUnitGuid}}, 0, -1}),
    [](const ::testing::TestParamInfo<UnitLayout> &info) { return std::string(info.param.label); });

// The length the camera reports for selector 3, set against requests that are always 64 bytes.
struct LengthCase {
    const char *label;
    uint16_t controlLength;
};
void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.label; }

class UvcControlLength : public UvcExtensionUnitTest, public ::testing::WithParamInterface<LengthCase> {};

// With a control of 26 bytes, block bytes 1 to 26 go out, and the answer is 0x80 to 0x99 followed
// by 38 zeros. With 80 bytes, the whole block goes out followed by 16 zeros, and the answer is the
// first 64 bytes of the reply.
TEST_P(UvcControlLength, PayloadsAreCutOrPaddedToTheControlLength) {
    const uint16_t length = GetParam().controlLength;
    Held<IKsControl> control = OpenControl();
    // Has to come before the first request, because the length is asked once and then kept.
    node_->SetControlLength(3, length);
    std::vector<uint8_t> reply(length);
    // The reply runs from 0x80 upwards and the block from 1 to 64, so a block echoed back cannot
    // pass for the reply.
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0x80 + i);
    node_->ScriptControl(3, reply);

    std::vector<uint8_t> block(64);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i + 1);
    KSP_NODE set = Header(3, kSetTopology);
    EXPECT_EQ(control->KsProperty(&set.Property, sizeof set, block.data(), 64, nullptr), S_OK);
    // The filler shows whether the bytes past a short control are really set to zero or just left
    // alone.
    std::vector<uint8_t> answer(64, 0xEE);
    KSP_NODE get = Header(3, kGetTopology);
    EXPECT_EQ(control->KsProperty(&get.Property, sizeof get, answer.data(), 64, nullptr), S_OK);

    const std::vector<IoctlRecord> queries = node_->Queries();
    ASSERT_THAT(Steps(queries), ElementsAre(std::pair(UVC_GET_LEN, 3), std::pair(UVC_SET_CUR, 3),
                                            std::pair(UVC_GET_CUR, 3)))
        << "GET_LEN once, then the length is kept";
    // Starts as zeros of the control's length, so whatever the block does not cover is the
    // expected padding.
    std::vector<uint8_t> sent(length, 0);
    std::copy_n(block.begin(), std::min<size_t>(length, 64), sent.begin());
    EXPECT_EQ(queries[1].size, length);
    EXPECT_EQ(queries[1].data, sent);
    EXPECT_EQ(queries[2].size, length);
    std::vector<uint8_t> expected(64, 0);
    std::copy_n(reply.begin(), std::min<size_t>(length, 64), expected.begin());
    EXPECT_EQ(answer, expected);
}

INSTANTIATE_TEST_SUITE_P(Lengths, UvcControlLength,
                         ::testing::Values(LengthCase{"Same", 64}, LengthCase{"Shorter", 26},
                                           LengthCase{"Longer", 80}),
                         [](const ::testing::TestParamInfo<LengthCase> &info) { return std::string(info.param.label); });

// Counts the length queries only, because each is one more transfer that a kept length saves.
TEST_F(UvcExtensionUnitTest, EachSelectorAsksItsLengthOncePerOpenNode) {
    CameraSpec spec;
    spec.metadataNode = -1;
    node_ = &bed_.AddUsbCamera(spec);
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    uint8_t value = 0;
    ASSERT_EQ(host_.GetGpio(1, &value), ZMRA_OK);
    ASSERT_EQ(host_.GetGpio(2, &value), ZMRA_OK);
    uint8_t flash[64];
    ASSERT_EQ(host_.ReadFlash(flash, 64), 64);
    auto lengthQueries = [&] {
        std::vector<int> selectors;
        for (const IoctlRecord &q : node_->Queries())
            if (q.query == UVC_GET_LEN) selectors.push_back(q.selector);
        return selectors;
    };
    // Both pin reads use selector 3 and cause one length query between them. The flash read then
    // adds the mutex, command and data controls, 10, 11 and 12, in the order of their first use.
    EXPECT_THAT(lengthQueries(), ElementsAre(3, 10, 11, 12));

    // A new enumeration opens the node anew: lengths are asked again.
    node_->ClearLog();
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    ASSERT_EQ(host_.GetGpio(1, &value), ZMRA_OK);
    EXPECT_THAT(lengthQueries(), ElementsAre(3));
}

// Each header has a single defect, so each refusal is tested on its own.
TEST_F(UvcExtensionUnitTest, RequestsItCannotMapFailWithoutAnIoctl) {
    Held<IKsControl> control = OpenControl();
    uint8_t block[64] = {};
    const GUID otherUnit = {0x40302010, 0x6050, 0x8070, {0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01}};
    KSP_NODE otherSet = Header(3, kSetTopology, otherUnit);
    KSP_NODE standardSet = Header(3, kGetTopology, PROPSETID_VIDCAP_VIDEOPROCAMP);
    KSP_NODE noTopology = Header(3, KSPROPERTY_TYPE_GET);
    KSP_NODE bothDirections = Header(3, KSPROPERTY_TYPE_GET | kSetTopology);
    // Cut to 8 bits this would be selector 3, a valid one, so the request must be refused and not
    // shortened.
    KSP_NODE wideSelector = Header(0x103, kGetTopology);
    for (KSP_NODE *header : {&otherSet, &standardSet, &noTopology, &bothDirections, &wideSelector})
        EXPECT_LT(control->KsProperty(&header->Property, sizeof *header, block, 64, nullptr), 0);
    KSP_NODE shortHeader = Header(3, kGetTopology);
    // The size passed covers the property but not the node id after it, although the struct itself
    // is complete.
    EXPECT_LT(control->KsProperty(&shortHeader.Property, sizeof(KSPROPERTY), block, 64, nullptr), 0);
    // Not even a length query may go out for a request that is refused.
    EXPECT_TRUE(node_->Queries().empty());
}

// An errno from the driver, the HRESULT it must become and the wording of the debug line, if there
// is one.
struct ErrnoCase {
    int error;
    HRESULT result;
    const char *cause = "";  // the one debug line's cause, "" for no line
};
void PrintTo(const ErrnoCase &c, std::ostream *os) { *os << "errno " << c.error; }

class UvcIoctlResult : public UvcExtensionUnitTest, public ::testing::WithParamInterface<ErrnoCase> {};

TEST_P(UvcIoctlResult, AFailedIoctlIsAFailureResultNeverASuccess) {
    Held<IKsControl> control = OpenControl();
    // The fault skips no matching query and strikes once, so a retry would succeed and show up as
    // a success and a third query.
    node_->InjectFault({UVCIOC_CTRL_QUERY, UVC_SET_CUR, 3, {}, 0, 1, GetParam().error});
    uint8_t block[64] = {};
    KSP_NODE set = Header(3, kSetTopology);
    EXPECT_EQ(control->KsProperty(&set.Property, sizeof set, block, 64, nullptr), GetParam().result);
    EXPECT_EQ(node_->Queries().size(), 2u) << "GET_LEN and the one SET_CUR: no retry";
    if (*GetParam().cause != '\0')
        EXPECT_THAT(messages_, ElementsAre("/dev/video0: extension unit 4, control 3, SET_CUR: " +
                                           std::string(GetParam().cause) + "\n"));
    else
        EXPECT_TRUE(messages_.empty()) << "the result says it";
}

// The 0x8007 results are Win32 error codes in HRESULT form, with the code in the low 16 bits:
// ERROR_GEN_FAILURE is 31, hence 0x8007001F. EPIPE, EREMOTE and EILSEQ all end there, and the
// debug line is what tells the last two apart.
INSTANTIATE_TEST_SUITE_P(
    Errors, UvcIoctlResult,
    ::testing::Values(ErrnoCase{EIO, static_cast<HRESULT>(0x8007045D)},     // ERROR_IO_DEVICE
                      ErrnoCase{EPIPE, static_cast<HRESULT>(0x8007001F)},   // ERROR_GEN_FAILURE
                      ErrnoCase{ENOENT, static_cast<HRESULT>(0x80070002),   // ERROR_FILE_NOT_FOUND
                                "the camera failed the GET_INFO or GET_LEN that uvcvideo sends on the control's "
                                "first use (ENOENT)"},
                      ErrnoCase{ENODEV, static_cast<HRESULT>(0x8007048F)},  // ERROR_DEVICE_NOT_CONNECTED
                      ErrnoCase{EAGAIN, static_cast<HRESULT>(0x800700AA)},  // ERROR_BUSY, not ERROR_NOT_READY
                      ErrnoCase{EISDIR, E_FAIL},                            // errno 21 is not ERROR_NOT_READY
                      ErrnoCase{EBADMSG, E_FAIL},
                      // uvcvideo's own answers, whose cause the result cannot carry
                      ErrnoCase{EBADRQC, static_cast<HRESULT>(0x80070032),  // ERROR_NOT_SUPPORTED
                                "the control's GET_INFO does not allow this request (EBADRQC)"},
                      ErrnoCase{EREMOTE, static_cast<HRESULT>(0x8007001F),  // ERROR_GEN_FAILURE
                                "the camera is not powered for it (UVC error \"Power\", EREMOTE)"},
                      ErrnoCase{EILSEQ, static_cast<HRESULT>(0x8007001F),
                                "the camera refused it in its present state (UVC error \"Wrong state\", EILSEQ)"},
                      ErrnoCase{ERANGE, static_cast<HRESULT>(0x80070057),   // ERROR_INVALID_PARAMETER
                                "the value is outside the control's range (UVC error \"Out of range\", ERANGE)"}));

// Where a fault strikes: the query, its selector, and how many matching queries pass before it.
// UvcInterrupted uses only the first two and gives its own counts.
struct StepFault {
    const char *label;
    uint8_t query;
    uint8_t selector;
    int skip;
};
void PrintTo(const StepFault &c, std::ostream *os) { *os << c.label; }

class UvcRegisterStepFault : public UvcExtensionUnitTest, public ::testing::WithParamInterface<StepFault> {};

TEST_P(UvcRegisterStepFault, AFailedStepFailsTheReadAndEndsIt) {
    node_ = &bed_.AddUsbCamera(CameraSpec());
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    // Injected after Select, so the three queries of the register read are the ones it can hit.
    node_->InjectFault({UVCIOC_CTRL_QUERY, GetParam().query, GetParam().selector, {}, GetParam().skip, 1, EPIPE});
    uint8_t value = 0x11;
    EXPECT_EQ(host_.GetGpio(1, &value), ZMRA_ERR_READ);
    const std::vector<IoctlRecord> queries = node_->Queries();
    ASSERT_FALSE(queries.empty());
    EXPECT_EQ(queries.back().error, EPIPE) << "nothing follows the failed step";
    EXPECT_EQ(queries.back().query, GetParam().query);
    // Together with the check on the last query, this shows that the step was neither repeated nor
    // followed by another.
    EXPECT_EQ(std::count_if(queries.begin(), queries.end(), [](const IoctlRecord &q) { return q.error != 0; }), 1);
}

// These are the steps of one register read in order: ask the length, send the command block, fetch
// the reply, all on selector 3.
INSTANTIATE_TEST_SUITE_P(Steps, UvcRegisterStepFault,
                         ::testing::Values(StepFault{"GetLength", UVC_GET_LEN, 3, 0},
                                           StepFault{"SetCommandBlock", UVC_SET_CUR, 3, 0},
                                           StepFault{"GetReply", UVC_GET_CUR, 3, 0}),
                         [](const ::testing::TestParamInfo<StepFault> &info) { return std::string(info.param.label); });

// A fault in one step of a flash read, with the bytes that still count as read and the line that
// reports it.
struct FlashFault {
    const char *label;
    uint8_t query;
    uint8_t selector;
    int skip;
    int32_t bytes;        // what ReadFlash returns
    const char *message;  // the debug output, or "" for none
};
void PrintTo(const FlashFault &c, std::ostream *os) { *os << c.label; }

class UvcFlashStepFault : public UvcExtensionUnitTest, public ::testing::WithParamInterface<FlashFault> {};

TEST_P(UvcFlashStepFault, AFailedStepShortensTheReadAndTheMutexGoesBack) {
    const FlashFault &c = GetParam();
    node_ = &bed_.AddUsbCamera(CameraSpec());
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    node_->InjectFault({UVCIOC_CTRL_QUERY, c.query, c.selector, {}, c.skip, 1, EIO});
    // 128 bytes make two chunks of 64, so a fault can strike after one chunk has already
    // succeeded.
    uint8_t flash[128] = {};
    EXPECT_EQ(host_.ReadFlash(flash, 128), c.bytes);
    if (*c.message == '\0') EXPECT_TRUE(messages_.empty());
    else EXPECT_THAT(messages_, ElementsAre(c.message));
    const std::vector<uint8_t> &area = node_->Camera().FlashArea(200);
    // For the cases that return 0 the range is empty and this holds trivially; it matters for 64
    // and 128.
    EXPECT_TRUE(std::equal(flash, flash + c.bytes, area.begin())) << "the bytes read are the camera's";
    // Writing to selector 10 is the step that gives the mutex back, so its failure is the one case
    // that leaves the mutex held.
    const bool givingBackFailed = c.query == UVC_SET_CUR && c.selector == 10;
    EXPECT_EQ(node_->Camera().MutexHeld(), givingBackFailed)
        << "the mutex is given back unless giving it back failed";
}

// SecondData lets one data reply pass, so 64 bytes are returned and the message names offset 0x40.
// FreeMutex fails after all the data has arrived, so the full 128 are returned and nothing is
// reported.
INSTANTIATE_TEST_SUITE_P(
    Steps, UvcFlashStepFault,
    ::testing::Values(FlashFault{"MutexLength", UVC_GET_LEN, 10, 0, 0, "Get Mutex Error!"},
                      FlashFault{"GetMutex", UVC_GET_CUR, 10, 0, 0, "Get Mutex Error!"},
                      FlashFault{"CommandLength", UVC_GET_LEN, 11, 0, 0, "Read Data Offset(0x0000) Length(0x40) Error!"},
                      FlashFault{"FirstCommand", UVC_SET_CUR, 11, 0, 0, "Read Data Offset(0x0000) Length(0x40) Error!"},
                      FlashFault{"DataLength", UVC_GET_LEN, 12, 0, 0, "Read Data Offset(0x0000) Length(0x40) Error!"},
                      FlashFault{"SecondData", UVC_GET_CUR, 12, 1, 64, "Read Data Offset(0x0040) Length(0x40) Error!"},
                      FlashFault{"FreeMutex", UVC_SET_CUR, 10, 0, 128, ""}),
    [](const ::testing::TestParamInfo<FlashFault> &info) { return std::string(info.param.label); });

// Through uvcvideo every data phase of the flash data control is the
// control's full length (64 bytes): the tail of a transfer goes out padded,
// and the camera takes the chunk's length from its command block.
class UvcFlashSize : public UvcExtensionUnitTest, public ::testing::WithParamInterface<int32_t> {};

TEST_P(UvcFlashSize, WritesAndReadsAsManyBytesAsAsked) {
    const int32_t size = GetParam();
    node_ = &bed_.AddUsbCamera(CameraSpec());
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    std::vector<uint8_t> written(static_cast<size_t>(size));
    // Neighbouring bytes differ and so do the starts of the chunks, 0xA0 at byte 0 and 0x60 at
    // byte 64, so a chunk written to the wrong place is noticed.
    for (size_t i = 0; i < written.size(); ++i) written[i] = static_cast<uint8_t>(0xA0 ^ (i * 7));
    // A copy, because the area is read again after the write for comparison.
    const std::vector<uint8_t> before = node_->Camera().FlashArea(200);

    ASSERT_EQ(host_.WriteFlash(written.data(), size), size);
    const std::vector<uint8_t> &area = node_->Camera().FlashArea(200);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), area.begin())) << "the camera's flash holds the bytes";
    EXPECT_TRUE(std::equal(area.begin() + size, area.end(), before.begin() + size)) << "nothing beyond them";

    // Eight guard bytes follow the requested size, to catch padding that is copied to the caller.
    std::vector<uint8_t> read(static_cast<size_t>(size) + 8, 0x5C);
    ASSERT_EQ(host_.ReadFlash(read.data(), size), size);
    EXPECT_TRUE(std::equal(written.begin(), written.end(), read.begin()));
    EXPECT_TRUE(std::all_of(read.begin() + size, read.end(), [](uint8_t b) { return b == 0x5C; }))
        << "only the asked bytes are written";

    // Length queries are left out, since they carry the length itself and not a block of data.
    for (const IoctlRecord &q : node_->Queries())
        if (q.selector == 12 && q.query != UVC_GET_LEN) {
            EXPECT_EQ(q.size, 64) << "the control's length";
        }
    std::vector<size_t> chunks;
    // Steps without data carry no chunk and are passed over.
    for (const zmra::sim::FlashStep &step : node_->Camera().FlashSteps())
        if (!step.data.empty()) chunks.push_back(step.data.size());
    std::vector<size_t> expected;
    // A size of 100 gives 64 and 36, and as the write and the read each go through them, the
    // camera must have seen 64, 36, 64, 36.
    for (int32_t left = size; left > 0; left -= 64) expected.push_back(static_cast<size_t>(std::min(left, 64)));
    std::vector<size_t> both = expected;
    both.insert(both.end(), expected.begin(), expected.end());
    EXPECT_EQ(chunks, both) << "the camera took each chunk's own length, written then read";
}

// 1 and 36 fit in one short chunk, 65 and 100 leave a tail after a full one, and 256 is four full
// chunks with no tail.
INSTANTIATE_TEST_SUITE_P(Sizes, UvcFlashSize, ::testing::Values(1, 36, 65, 100, 256));

// uvcvideo's rules for extension-unit controls, each failing with a debug
// line that names it.
struct DriverRule {
    const char *label;
    bool inChain;
    // Bit n-1 stands for selector n, so 0xFFFB, with bit 2 clear, leaves out selector 3 alone.
    uint16_t controls;          // the vendor unit's bmControls
    bool initFails;             // the device fails GET_INFO/GET_LEN on first use
    // Bit 0 allows GET requests and bit 1 allows SET requests: 0x03 is both, 0x01 only GET, 0x02
    // only SET.
    uint8_t info;               // GET_INFO of selector 3
    const char *message;
};
void PrintTo(const DriverRule &c, std::ostream *os) { *os << c.label; }

class UvcDriverRule : public UvcExtensionUnitTest, public ::testing::WithParamInterface<DriverRule> {};

TEST_P(UvcDriverRule, ABrokenRuleFailsTheCallWithOneLineNamingIt) {
    const DriverRule &c = GetParam();
    CameraSpec spec;
    spec.units = {{3, kOtherUnitGuid}, {4, kVendorUnitGuid, c.inChain, c.controls}};
    node_ = &bed_.AddUsbCamera(spec);
    // Both settings must be in place before the pin read, which is the first use of control 3.
    if (c.initFails) node_->FailControlInit(3);
    node_->SetControlInfo(3, c.info);
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);

    uint8_t value = 0;
    // The result is a read error even when SET_CUR is refused, because a register read begins by
    // writing its command block.
    EXPECT_EQ(host_.GetGpio(1, &value), ZMRA_ERR_READ);
    EXPECT_THAT(messages_, ElementsAre(std::string("/dev/video0: extension unit 4, control 3, ") + c.message + "\n"));
    ASSERT_FALSE(node_->Queries().empty());
    EXPECT_NE(node_->Queries().back().error, 0) << "nothing follows the refused request";
}

// The first three rules all reach the library as ENOENT on GET_LEN, so the message has to work out
// which one was broken. The last two pass GET_LEN and fail later, at the first request that the
// info bits forbid.
INSTANTIATE_TEST_SUITE_P(
    Rules, UvcDriverRule,
    ::testing::Values(
        DriverRule{"UnitOutOfTheChain", false, 0xFFFF, false, 0x03,
                   "GET_LEN: the unit is not in the node's video chain, so uvcvideo does not know it (ENOENT)"},
        DriverRule{"SelectorNotInBmControls", true, 0xFFFB, false, 0x03,
                   "GET_LEN: the unit's bmControls does not list the control, so uvcvideo does not know it (ENOENT)"},
        DriverRule{"FirstUseFails", true, 0xFFFF, true, 0x03,
                   "GET_LEN: the camera failed the GET_INFO or GET_LEN that uvcvideo sends on the control's first use "
                   "(ENOENT)"},
        DriverRule{"InfoWithoutSet", true, 0xFFFF, false, 0x01,
                   "SET_CUR: the control's GET_INFO does not allow this request (EBADRQC)"},
        DriverRule{"InfoWithoutGet", true, 0xFFFF, false, 0x02,
                   "GET_CUR: the control's GET_INFO does not allow this request (EBADRQC)"}),
    [](const ::testing::TestParamInfo<DriverRule> &info) { return std::string(info.param.label); });

// A GET_CUR the camera answers short: the missing bytes read as zeros,
// whichever way the kernel reports it.
class UvcShortReply : public UvcExtensionUnitTest, public ::testing::WithParamInterface<ShortReply> {};

// Of the 64 scripted bytes 10 arrive, so the answer must be 0x80 to 0x89 and then 54 zeros.
TEST_P(UvcShortReply, MissingBytesReadAsZero) {
    Held<IKsControl> control = OpenControl();
    std::vector<uint8_t> reply(64);
    for (size_t i = 0; i < reply.size(); ++i) reply[i] = static_cast<uint8_t>(0x80 + i);
    node_->ScriptControl(3, reply);
    node_->ShortenReplies(3, 10, GetParam());
    // Filled with a value that is neither zero nor part of the reply, so that bytes the call
    // leaves untouched fail the comparison.
    std::vector<uint8_t> answer(64, 0xEE);
    KSP_NODE get = Header(3, kGetTopology);
    ASSERT_EQ(control->KsProperty(&get.Property, sizeof get, answer.data(), 64, nullptr), S_OK);
    std::vector<uint8_t> expected(64, 0);
    std::copy_n(reply.begin(), 10, expected.begin());
    EXPECT_EQ(answer, expected);
}

INSTANTIATE_TEST_SUITE_P(Kernels, UvcShortReply, ::testing::Values(ShortReply::ZeroFilled, ShortReply::CountReturned),
                         [](const ::testing::TestParamInfo<ShortReply> &info) {
                             return std::string(info.param == ShortReply::ZeroFilled ? "ZeroFilled" : "CountReturned");
                         });

// An ioctl interrupted before the driver sent anything is called again,
// at whichever step of a register read it happens.
class UvcInterrupted : public UvcExtensionUnitTest, public ::testing::WithParamInterface<StepFault> {};

TEST_P(UvcInterrupted, TheInterruptedStepIsCalledAgain) {
    node_ = &bed_.AddUsbCamera(CameraSpec());
    ASSERT_EQ(host_.Enumerate(), 1);
    ASSERT_EQ(host_.Select(0), ZMRA_OK);
    // Gives the pin a value other than 0, the initial content of the variable read into below. It
    // also gets the length of selector 3 asked before the fault is set.
    ASSERT_EQ(host_.SetGpio(1, 0x3C), ZMRA_OK);
    node_->ClearLog();
    node_->Camera().ClearLog();
    // Strikes twice in a row, so the step succeeds only on its third call; a single retry would
    // not be enough.
    node_->InjectFault({UVCIOC_CTRL_QUERY, GetParam().query, GetParam().selector, {}, 0, 2, EINTR});
    uint8_t value = 0;
    EXPECT_EQ(host_.GetGpio(1, &value), ZMRA_OK);
    EXPECT_EQ(value, 0x3C);
    const std::vector<IoctlRecord> queries = node_->Queries();
    const auto interrupted = std::count_if(queries.begin(), queries.end(), [](const IoctlRecord &q) {
        return q.error == EINTR;
    });
    // Both interruptions must have happened, or the good value would prove nothing about calling
    // again.
    EXPECT_EQ(interrupted, 2);
    EXPECT_TRUE(messages_.empty());
}

// The length query is not among the steps, because the pin write before the fault has already had
// it answered for this open node.
INSTANTIATE_TEST_SUITE_P(Steps, UvcInterrupted,
                         ::testing::Values(StepFault{"SetCommandBlock", UVC_SET_CUR, 3, 0},
                                           StepFault{"GetReply", UVC_GET_CUR, 3, 0}),
                         [](const ::testing::TestParamInfo<StepFault> &info) { return std::string(info.param.label); });

}  // namespace
