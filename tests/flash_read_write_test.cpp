// Reading and writing the flash area through the exports: the step
// sequences the camera sees, the byte counts, the mutex on every path and
// the messages on the debugger output.
#include "flash/flash_area.h"
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/flash_traffic.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"

#include <algorithm>
#include <climits>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// SetUp makes the camera hand out this value, and the tests look for it in each step and at the
// head of the command blocks. It must not be zero, because a call that receives zero treats it as
// no mutex at all.
constexpr uint8_t kGranted = 0xA7;
constexpr uint8_t kAreaId = 200;
// A longer request is cut to this size: a call for 300 bytes moves and reports 256.
constexpr size_t kAreaBytes = 256;
// Fills read buffers before a call, so bytes past the ones moved can be checked for still holding
// it.
constexpr uint8_t kUntouched = 0xEE;
// The cast is needed because 0x8007045D does not fit a signed 32-bit HRESULT as written. The
// result is negative, which is what marks it as a failure.
constexpr HRESULT kDeviceFault = static_cast<HRESULT>(0x8007045D);

// Adding 7 modulo 256 repeats only after 256 bytes, because 7 is odd, so all bytes of one area
// differ. A chunk that landed at a wrong offset would therefore not compare equal. With seed 0x31
// the bytes start 0x31, 0x38, 0x3F.
std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// Half-open range: to is not included, and from equal to to gives an empty vector. Nothing is
// range-checked, so callers must keep both within bytes.
std::vector<uint8_t> Slice(const std::vector<uint8_t> &bytes, size_t from, size_t to) {
    return std::vector<uint8_t>(bytes.begin() + from, bytes.begin() + to);
}

// Tells the chunk steps from taking and giving the mutex and from ending a write. Only chunk steps
// have their area checked; the block that ends a write carries zero in the area byte.
bool MovesData(const sim::FlashStep &step) {
    return step.kind == sim::FlashStep::Kind::ReadData || step.kind == sim::FlashStep::Kind::WriteData;
}

enum class Call { Read, Write };

const char *Name(Call call) { return call == Call::Read ? "Read" : "Write"; }

class FlashTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Camera().SetMutexValue(kGranted);
        // The area starts with known contents, so a write that touches too much and a read that
        // returns the wrong bytes both show up.
        Camera().FlashArea(kAreaId) = Pattern(kAreaBytes, 0x31);
        // Comes last, so that the log the tests compare holds only what the call under test sent.
        Camera().ClearLog();
    }

    // A reference to the camera's live bytes. A test that compares before and after has to copy it
    // first.
    const std::vector<uint8_t> &Area() { return Camera().FlashArea(kAreaId); }

    // A buffer of exactly the bytes a call may touch (one byte for sizes
    // of 0 and below), so that the sanitizer sees any access beyond it.
    static std::vector<uint8_t> BufferFor(Call call, int32_t size) {
        // Gives 65 bytes for 65, 256 for 300 and 1 for -5. The one byte keeps data() non-null,
        // since a null buffer is refused before the mutex is even requested and would miss the
        // path these cases check.
        const size_t n = size <= 0 ? 1 : static_cast<size_t>(std::min(size, 256));
        return call == Call::Write ? Pattern(n, 0x90) : std::vector<uint8_t>(n, kUntouched);
    }

    // Passes the size as given, not buffer.size(). For 300 the buffer holds only 256 bytes, so the
    // call has to do the cutting itself.
    static int32_t Run(Call call, std::vector<uint8_t> &buffer, int32_t size) {
        return call == Call::Read ? zMRAEAWB_ReadFlash(buffer.data(), size)
                                  : zMRAEAWB_WriteFlash(buffer.data(), size);
    }

    // Fails the k-th request from here on with the camera's device fault.
    void InjectFaultAt(int index) { Camera().InjectFault(FaultAt(index, kDeviceFault)); }

    // Messages add up over all calls within one test, so a test that makes two failing calls
    // expects two entries.
    DebugOutputCapture debugger_;
};

// ---- Whole calls ---------------------------------------------------------------

struct SequenceCase {
    const char *name;
    Call call;
    int32_t size;
    // The bytes moved, after the cut to 256. Sizes of zero and below come back unchanged: -5
    // returns -5.
    int32_t result;
    // Steps are coarser than requests: a chunk is one step here but a command and a data request
    // on the wire. Read65 is four steps and six requests.
    std::vector<Step> steps;
};

// GoogleTest finds this overload by argument lookup and prints the case name instead of a dump of
// the struct's bytes.
void PrintTo(const SequenceCase &c, std::ostream *os) { *os << c.name; }

class FlashSequenceTest : public FlashTest, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(FlashSequenceTest, MovesChunksUnderTheMutex) {
    const SequenceCase &c = GetParam();
    // Must be a copy taken before the call, since a write changes the vector that Area() refers
    // to.
    const std::vector<uint8_t> before = Area();
    std::vector<uint8_t> buffer = BufferFor(c.call, c.size);
    const std::vector<uint8_t> given = buffer;

    EXPECT_EQ(Run(c.call, buffer, c.size), c.result);

    EXPECT_THAT(Steps(Camera()), ElementsAreArray(c.steps));
    // Taking and giving the mutex and ending a write are checked here too, so every step has to
    // carry the granted value and succeed.
    for (const sim::FlashStep &step : Camera().FlashSteps()) {
        EXPECT_EQ(step.mutex, kGranted);
        EXPECT_EQ(step.result, S_OK);
        if (MovesData(step)) {
            EXPECT_EQ(step.area, kAreaId);
        }
    }
    EXPECT_FALSE(Camera().MutexHeld());
    EXPECT_THAT(debugger_.Texts(), IsEmpty());

    // A negative result must not reach size_t, where -5 would become a huge slice end. It counts
    // as nothing moved.
    const size_t moved = c.result > 0 ? static_cast<size_t>(c.result) : 0;
    if (c.call == Call::Read) {
        EXPECT_EQ(Slice(buffer, 0, moved), Slice(before, 0, moved));
        // For sizes of zero and below the first comparison is between empty slices, so this check
        // is the one that proves the buffer was left alone.
        if (moved == 0) {
            EXPECT_EQ(buffer, given);
        }
        EXPECT_EQ(Area(), before);
    } else {
        EXPECT_EQ(Slice(Area(), 0, moved), Slice(given, 0, moved));
        // A short write keeps the rest of the area. After Write100, bytes 100 to 255 are the old
        // ones; after a full write this slice is empty.
        EXPECT_EQ(Slice(Area(), moved, kAreaBytes), Slice(before, moved, kAreaBytes));
    }
    ExpectBalanced();
}

// Chunks are 64 bytes with the remainder last: 100 gives 64 and 36, 65 gives 64 and 1. A write has
// its end step before the mutex goes back even when no chunk was sent, while a read has none.
INSTANTIATE_TEST_SUITE_P(
    FlashSequences, FlashSequenceTest,
    ::testing::Values(
        SequenceCase{"Read256", Call::Read, 256, 256,
                     {Take(), ReadAt(0, 64), ReadAt(64, 64), ReadAt(128, 64), ReadAt(192, 64), Give()}},
        SequenceCase{"Read300IsCutTo256", Call::Read, 300, 256,
                     {Take(), ReadAt(0, 64), ReadAt(64, 64), ReadAt(128, 64), ReadAt(192, 64), Give()}},
        SequenceCase{"Read64IsOneChunk", Call::Read, 64, 64, {Take(), ReadAt(0, 64), Give()}},
        SequenceCase{"Read65", Call::Read, 65, 65, {Take(), ReadAt(0, 64), ReadAt(64, 1), Give()}},
        SequenceCase{"Read0", Call::Read, 0, 0, {Take(), Give()}},
        SequenceCase{"ReadNegative", Call::Read, -5, -5, {Take(), Give()}},
        SequenceCase{"ReadMostNegative", Call::Read, INT32_MIN, INT32_MIN, {Take(), Give()}},
        SequenceCase{"Write100", Call::Write, 100, 100,
                     {Take(), WriteAt(0, 64), WriteAt(64, 36), End(), Give()}},
        SequenceCase{"Write300IsCutTo256", Call::Write, 300, 256,
                     {Take(), WriteAt(0, 64), WriteAt(64, 64), WriteAt(128, 64), WriteAt(192, 64), End(),
                      Give()}},
        SequenceCase{"Write1", Call::Write, 1, 1, {Take(), WriteAt(0, 1), End(), Give()}},
        SequenceCase{"Write0", Call::Write, 0, 0, {Take(), End(), Give()}},
        SequenceCase{"WriteNegative", Call::Write, -1, -1, {Take(), End(), Give()}}),
    CaseName());

// The requests themselves: controls, directions, lengths and the mutex
// byte that leads every set but the data.
struct WireCase {
    const char *name;
    Call call;
    int32_t size;
    // The raw requests in order, including the command that precedes each data transfer.
    std::vector<Shape> shapes;
};

void PrintTo(const WireCase &c, std::ostream *os) { *os << c.name; }

class FlashWireTest : public FlashTest, public ::testing::WithParamInterface<WireCase> {};

TEST_P(FlashWireTest, SendsTheProtocolRequests) {
    const WireCase &c = GetParam();
    std::vector<uint8_t> buffer = BufferFor(c.call, c.size);
    // The result is compared with the size itself, so cases here must not exceed 256, where the
    // size would be cut.
    EXPECT_EQ(Run(c.call, buffer, c.size), c.size);
    auto requests = Requests();
    // Stops the test on a mismatch, because the loop below reads payload bytes on the strength of
    // these shapes.
    ASSERT_THAT(Shapes(requests), ElementsAreArray(c.shapes));
    for (const sim::TrafficEvent &e : requests) {
        // Selector, direction and length are the shape's; the rest of the
        // header is the extension unit's.
        ExpectXuHeader(e, e.id, e.IsSet(), e.payloadLength);
        // On the data control the payload starts directly with flash bytes; in Write100 the first
        // one is 0x90, the buffer's seed.
        if (e.IsSet() && e.id != kDataControl) {
            EXPECT_EQ(e.payload[0], kGranted);
        }
        // For a get, the logged payload is the buffer as it went out, which has to be all zero
        // rather than hold leftovers.
        if (e.IsGet()) {
            EXPECT_TRUE(ZeroFrom(e.payload, 0));
        }
    }
}

// Two chunks make two command and data pairs. The third command in Write100 has no data after it:
// it is the one that ends the write.
INSTANTIATE_TEST_SUITE_P(
    FlashWire, FlashWireTest,
    ::testing::Values(WireCase{"Read65", Call::Read, 65,
                               {MutexGet(), Command(), DataGet(64), Command(), DataGet(1), MutexSet()}},
                      WireCase{"Write100", Call::Write, 100,
                               {MutexGet(), Command(), DataSet(64), Command(), DataSet(36), Command(),
                                MutexSet()}}),
    CaseName());

TEST_F(FlashTest, WrittenBytesReadBack) {
    std::vector<uint8_t> written = Pattern(256, 0x05);
    ASSERT_EQ(zMRAEAWB_WriteFlash(written.data(), 256), 256);
    EXPECT_EQ(Area(), written);

    // A short write over a fully known area: the read back must show these 10 bytes followed by
    // bytes 10 to 255 of the first write.
    std::vector<uint8_t> head = {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05};
    ASSERT_EQ(zMRAEAWB_WriteFlash(head.data(), 10), 10);

    std::vector<uint8_t> read(256, kUntouched);
    ASSERT_EQ(zMRAEAWB_ReadFlash(read.data(), 256), 256);
    EXPECT_EQ(Slice(read, 0, 10), head);
    EXPECT_EQ(Slice(read, 10, 256), Slice(written, 10, 256));
    EXPECT_THAT(debugger_.Texts(), IsEmpty());
    ExpectBalanced();
}

// Only the low byte of the area argument names the area.
TEST_F(FlashTest, InnerFunctionsUseTheAreaArgumentsLowByte) {
    const std::vector<uint8_t> bytes = {1, 2, 3};
    // 0x307 and the 0x107 below share the low byte 7 but differ above it, so the bytes only read
    // back if both calls reach area 7.
    ASSERT_EQ(flash::WriteFlashArea(SelectedDevice(), bytes.data(), 0x307, 3), 3);
    EXPECT_EQ(Slice(Camera().FlashArea(7), 0, 3), bytes);
    std::vector<uint8_t> read(3, kUntouched);
    ASSERT_EQ(flash::ReadFlashArea(SelectedDevice(), read.data(), 0x107, 3), 3);
    EXPECT_EQ(read, bytes);
    for (const sim::FlashStep &step : Camera().FlashSteps()) {
        if (MovesData(step)) {
            EXPECT_EQ(step.area, 7);
        }
    }
}

// ---- Refusals before any chunk --------------------------------------------------

TEST_F(FlashTest, NullBufferSendsNothingAndLeavesTheRecord) {
    // A planted value that other calls would wipe, as they clear the shared record first. That it
    // survives shows the null check comes before the clearing.
    flash::SharedFlashRequest().mutex = 0x33;
    EXPECT_EQ(zMRAEAWB_ReadFlash(nullptr, 100), 0);
    EXPECT_EQ(zMRAEAWB_WriteFlash(nullptr, 100), 0);
    EXPECT_EQ(flash::SharedFlashRequest().mutex, 0x33);
    EXPECT_TRUE(Camera().Log().empty());
    EXPECT_THAT(debugger_.Texts(), IsEmpty());
    // The record is shared and outlives this test, so the planted value is removed again.
    flash::SharedFlashRequest() = flash::FlashRequest{};
}

// The first two let the mutex request reach the camera and fail there; the last two stop the call
// before any request is sent.
enum class NoMutex { CameraHandsOutZero, GetFails, NoCamera, NoControlInterface };

const char *Name(NoMutex how) {
    switch (how) {
    case NoMutex::CameraHandsOutZero: return "CameraHandsOutZero";
    case NoMutex::GetFails: return "GetFails";
    case NoMutex::NoCamera: return "NoCamera";
    default: return "NoControlInterface";
    }
}

class FlashNoMutexTest : public FlashTest,
                         public ::testing::WithParamInterface<std::tuple<Call, NoMutex>> {};

TEST_P(FlashNoMutexTest, ReportsAndStopsAfterTheMutexRequest) {
    const auto [call, how] = GetParam();
    // The get is the most that may be sent. Without a camera or its control interface even that is
    // missing, so those cases empty the list.
    std::vector<Shape> expected = {MutexGet()};
    switch (how) {
    case NoMutex::CameraHandsOutZero: Camera().SetMutexValue(0); break;
    case NoMutex::GetFails: InjectFaultAt(0); break;
    case NoMutex::NoCamera: SelectNothing(); expected.clear(); break;
    case NoMutex::NoControlInterface:
        // The value is E_NOINTERFACE, returned when the control interface is asked for.
        Camera().OverrideInterface(IID_IKsControl, static_cast<HRESULT>(0x80004002));
        expected.clear();
        break;
    }
    const std::vector<uint8_t> before = Area();
    std::vector<uint8_t> buffer = BufferFor(call, 100);
    const std::vector<uint8_t> given = buffer;

    EXPECT_EQ(Run(call, buffer, 100), 0);
    EXPECT_THAT(Shapes(Requests()), ElementsAreArray(expected));
    // The same single message covers all four causes, for reads and writes alike, and the result
    // is 0 each time.
    EXPECT_THAT(debugger_.Texts(), ElementsAre("Get Mutex Error!"));
    EXPECT_EQ(buffer, given);
    EXPECT_EQ(Area(), before);
}

// Two calls times four causes give eight tests, with names joined from both parts, such as
// ReadGetFails.
INSTANTIATE_TEST_SUITE_P(
    FlashNoMutex, FlashNoMutexTest,
    ::testing::Combine(::testing::Values(Call::Read, Call::Write),
                       ::testing::Values(NoMutex::CameraHandsOutZero, NoMutex::GetFails, NoMutex::NoCamera,
                                         NoMutex::NoControlInterface)),
    [](const auto &info) {
        return std::string(Name(std::get<0>(info.param))) + Name(std::get<1>(info.param));
    });

// A mutex left in the record from before is never taken for a granted one:
// every call starts from a cleared record.
TEST_F(FlashTest, StaleMutexInTheRecordIsNeverSent) {
    for (Call call : {Call::Read, Call::Write}) {
        Camera().ClearLog();
        // Each round starts without the fault of the round before, so the one injected below is
        // the only one in force.
        Camera().ClearFaults();
        // The leftovers form a plausible data step. A failed mutex get leaves the record's mutex
        // as it was, so without the clearing at the start of a call 0x33 would pass for a granted
        // value.
        flash::FlashRequest &record = flash::SharedFlashRequest();
        record.mutex = 0x33;
        record.op = flash::FlashOp::ReadData;
        record.length = 64;
        InjectFaultAt(0);
        std::vector<uint8_t> buffer = BufferFor(call, 100);
        EXPECT_EQ(Run(call, buffer, 100), 0) << Name(call);
        EXPECT_THAT(Shapes(Requests()), ElementsAre(MutexGet())) << Name(call);
    }
    EXPECT_THAT(debugger_.Texts(), ElementsAre("Get Mutex Error!", "Get Mutex Error!"));
}

// ---- Failing each step in turn --------------------------------------------------

struct FailureCase {
    const char *name;
    Call call;
    int32_t size;
    int failAt;             // the KsProperty request that fails, 0-based
    // A failed read reports the bytes of the chunks completed before it, such as 64 when the
    // second chunk fails. A write reports 0 if a chunk or its end fails, however much was already
    // written.
    int32_t result;
    const char *message;    // nullptr: nothing on the debugger output
    size_t intact;          // bytes moved before the failure
    // Includes the failing request itself, and then the clean-up that still has to follow it.
    std::vector<Shape> sent;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class FlashFailureTest : public FlashTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FlashFailureTest, GivesTheMutexBackAndTellsTheFailedChunk) {
    const FailureCase &c = GetParam();
    const std::vector<uint8_t> before = Area();
    std::vector<uint8_t> buffer = BufferFor(c.call, c.size);
    const std::vector<uint8_t> given = buffer;
    // Cases begin at index 1, so the mutex has been granted and has to be given back.
    InjectFaultAt(c.failAt);

    EXPECT_EQ(Run(c.call, buffer, c.size), c.result);

    auto requests = Requests();
    EXPECT_THAT(Shapes(requests), ElementsAreArray(c.sent));
    // Calling back() on an empty list would be undefined, so the test stops here first.
    ASSERT_FALSE(requests.empty());
    EXPECT_THAT(requests.back().payload, ElementsAre(kGranted)) << "the mutex goes back";
    if (c.call == Call::Write) {
        // The end command comes directly before the mutex set, also after a failed chunk. Each
        // write case sends at least three requests, so the index stays valid.
        const sim::TrafficEvent &end = requests[requests.size() - 2];
        EXPECT_THAT(Head(end.payload, 3), ElementsAre(kGranted, 0x02, 0x01)) << "the write is ended";
    }
    // If the last request is the failing one, it is the mutex set itself, and the camera's state
    // is then not checked. ReadFreeMutexUnreported has failAt 5 and six requests, so it skips
    // this.
    if (static_cast<size_t>(c.failAt) + 1 < requests.size()) {
        EXPECT_FALSE(Camera().MutexHeld());
    }

    // Only failing chunks are reported. A failed end of a write shows in the result alone, and a
    // failed mutex set shows nowhere.
    if (c.message == nullptr) {
        EXPECT_THAT(debugger_.Texts(), IsEmpty());
    } else {
        EXPECT_THAT(debugger_.Texts(), ElementsAre(c.message));
    }

    if (c.call == Call::Read) {
        EXPECT_EQ(Slice(buffer, 0, c.intact), Slice(before, 0, c.intact));
        // Nothing of the failed chunk may reach the caller: in ReadSecondData bytes 64 to 99 still
        // hold the filler.
        EXPECT_EQ(Slice(buffer, c.intact, buffer.size()), Slice(given, c.intact, given.size()));
    } else {
        // Chunks written before the failure stay in the area although the call returns 0.
        // WriteSecondData leaves 64 new bytes there.
        EXPECT_EQ(Slice(Area(), 0, c.intact), Slice(given, 0, c.intact));
        EXPECT_EQ(Slice(Area(), c.intact, kAreaBytes), Slice(before, c.intact, kAreaBytes));
    }
    ExpectBalanced();
}

// Short names for the request rows below. A complete chunk is C followed by its data, and the last
// C of a write ends it.
const Shape G = MutexGet();
const Shape F = MutexSet();
const Shape C = Command();

// Request 0 is the mutex get, so chunk n, counted from 0, has its command at 1 + 2n and its data
// at 2 + 2n. The fourth chunk of 256 bytes thus fails at 8, and a write's end follows at 9.
// Messages give offset and length in hex: the second chunk of 100 is 0x0040 and 0x24, which is 36
// bytes.
INSTANTIATE_TEST_SUITE_P(
    FlashFailures, FlashFailureTest,
    ::testing::Values(
        // A read of 100: G, C, D64, C, D36, F
        FailureCase{"ReadFirstBlock", Call::Read, 100, 1, 0,
                    "Read Data Offset(0x0000) Length(0x40) Error!", 0, {G, C, F}},
        FailureCase{"ReadFirstData", Call::Read, 100, 2, 0,
                    "Read Data Offset(0x0000) Length(0x40) Error!", 0, {G, C, DataGet(64), F}},
        FailureCase{"ReadSecondBlock", Call::Read, 100, 3, 64,
                    "Read Data Offset(0x0040) Length(0x24) Error!", 64, {G, C, DataGet(64), C, F}},
        FailureCase{"ReadSecondData", Call::Read, 100, 4, 64,
                    "Read Data Offset(0x0040) Length(0x24) Error!", 64,
                    {G, C, DataGet(64), C, DataGet(36), F}},
        FailureCase{"ReadFreeMutexUnreported", Call::Read, 100, 5, 100, nullptr, 100,
                    {G, C, DataGet(64), C, DataGet(36), F}},
        FailureCase{"ReadSecondOf256", Call::Read, 256, 4, 64,
                    "Read Data Offset(0x0040) Length(0x40) Error!", 64,
                    {G, C, DataGet(64), C, DataGet(64), F}},
        FailureCase{"ReadLastOf256", Call::Read, 256, 8, 192,
                    "Read Data Offset(0x00c0) Length(0x40) Error!", 192,
                    {G, C, DataGet(64), C, DataGet(64), C, DataGet(64), C, DataGet(64), F}},
        // A write of 100: G, C, D64, C, D36, C (end), F
        FailureCase{"WriteFirstBlock", Call::Write, 100, 1, 0,
                    "Write Data Offset(0x0000) Length(0x40) Error!", 0, {G, C, C, F}},
        FailureCase{"WriteFirstData", Call::Write, 100, 2, 0,
                    "Write Data Offset(0x0000) Length(0x40) Error!", 0, {G, C, DataSet(64), C, F}},
        FailureCase{"WriteSecondBlock", Call::Write, 100, 3, 0,
                    "Write Data Offset(0x0040) Length(0x24) Error!", 64, {G, C, DataSet(64), C, C, F}},
        FailureCase{"WriteSecondData", Call::Write, 100, 4, 0,
                    "Write Data Offset(0x0040) Length(0x24) Error!", 64,
                    {G, C, DataSet(64), C, DataSet(36), C, F}},
        // Without a successful end the data may not be committed.
        FailureCase{"WriteEndFails", Call::Write, 100, 5, 0, nullptr, 100,
                    {G, C, DataSet(64), C, DataSet(36), C, F}},
        FailureCase{"WriteFreeMutexUnreported", Call::Write, 100, 6, 100, nullptr, 100,
                    {G, C, DataSet(64), C, DataSet(36), C, F}},
        FailureCase{"WriteLastOf256", Call::Write, 256, 8, 0,
                    "Write Data Offset(0x00c0) Length(0x40) Error!", 192,
                    {G, C, DataSet(64), C, DataSet(64), C, DataSet(64), C, DataSet(64), C, F}},
        FailureCase{"WriteEndOfEmptyWriteFails", Call::Write, 0, 1, 0, nullptr, 0, {G, C, F}},
        FailureCase{"WriteEndOfNegativeWriteFails", Call::Write, -5, 1, 0, nullptr, 0, {G, C, F}},
        FailureCase{"WriteEndOf256Fails", Call::Write, 256, 9, 0, nullptr, 256,
                    {G, C, DataSet(64), C, DataSet(64), C, DataSet(64), C, DataSet(64), C, F}}),
    CaseName());

}  // namespace
