// Single steps of the flash protocol: what the camera receives on the
// mutex, command and data controls, what comes back into the record, and
// the steps that send nothing.
#include "flash/flash_transfer.h"
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/flash_traffic.h"
#include "support/wire.h"

#include <algorithm>
#include <cstring>

using namespace zmra;
using namespace zmra::test;
using flash::FlashOp;
using flash::FlashRequest;
using flash::FlashTransfer;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Set as the camera's mutex value in SetUp. It differs from the 0x33 that tests plant in a record,
// so the two cannot be confused.
constexpr uint8_t kGranted = 0xA7;
constexpr HRESULT kDeviceFault = static_cast<HRESULT>(0x8007045D);

// The defaults suit the mutex steps, which need only op and mutex. The data bytes are not set
// here, so a test that checks them fills them itself.
FlashRequest Step(FlashOp op, uint8_t mutex, uint8_t area = 0, int32_t offset = 0,
                  uint8_t length = 0) {
    FlashRequest r;
    r.mutex = mutex;
    r.op = op;
    r.area = area;
    r.offset = offset;
    r.length = length;
    return r;
}

// Checks from the given index to the end of the array, which shows whether a step wrote past its
// length. From 0 it covers the whole array.
bool DataHolds(const FlashRequest &r, size_t from, uint8_t value) {
    return std::all_of(r.data + from, r.data + sizeof r.data, [&](uint8_t b) { return b == value; });
}

class FlashTransferTest : public CameraTest {
protected:
    void SetUp() override {
        CameraTest::SetUp();
        Camera().SetMutexValue(kGranted);
        Camera().ClearLog();  // from here on, only what the steps caused
    }

    // The camera grants its mutex, as a conversation starts; the log then
    // begins afresh.
    void HoldMutex() {
        // Takes the mutex through FlashTransfer itself, starting from 0, so the value found
        // afterwards can only have come from the camera.
        FlashRequest take = Step(FlashOp::GetMutex, 0);
        ASSERT_GE(FlashTransfer(SelectedDevice(), &take), 0);
        ASSERT_EQ(take.mutex, kGranted);
        // Drops the get just made, so that requests[0] in a test is the first request of the step
        // under test.
        Camera().ClearLog();
    }

    // Fails the k-th request from here on with the camera's device fault.
    void InjectFaultAt(int index) { Camera().InjectFault(FaultAt(index, kDeviceFault)); }
};

// ---- The command block -------------------------------------------------------

struct BlockCase {
    const char *name;
    FlashOp op;
    uint8_t area;
    int32_t offset;
    uint8_t length;
    std::vector<uint8_t> block;  // all 16 bytes
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

class FlashTransferBlockTest : public FlashTransferTest,
                               public ::testing::WithParamInterface<BlockCase> {};

TEST_P(FlashTransferBlockTest, SendsSixteenByteBlockOnCommandControl) {
    const BlockCase &c = GetParam();
    HoldMutex();
    FlashRequest r = Step(c.op, kGranted, c.area, c.offset, c.length);
    // The result is left unchecked because only the command block matters here. For reads and
    // writes a data request may follow it.
    FlashTransfer(SelectedDevice(), &r);
    auto requests = Requests();
    ASSERT_FALSE(requests.empty());
    // Control 11 takes the command block, which is 16 bytes for each op, even for one that uses
    // only the first three.
    ExpectXuHeader(requests[0], 11, true, 16);
    EXPECT_THAT(requests[0].payload, ElementsAreArray(c.block));
    ExpectBalanced();
}

// Byte 0 is the mutex, bytes 1 and 2 the command, byte 5 the area, bytes 6 and 7 the offset with
// its high byte first, and byte 9 the length. Byte 1 is 0x81 for a write and 0x41 for a read.
// Offsets are cut to 16 bits: 0x7FFF1280 travels as 0x12 0x80, and -2 as 0xFF 0xFE.
INSTANTIATE_TEST_SUITE_P(
    FlashTransferBlocks, FlashTransferBlockTest,
    ::testing::Values(
        BlockCase{"WriteFirstChunk", FlashOp::WriteData, 200, 0, 64,
                  {0xA7, 0x81, 0x05, 0, 0, 0xC8, 0x00, 0x00, 0, 0x40, 0, 0, 0, 0, 0, 0}},
        BlockCase{"ReadOneByteAtC0", FlashOp::ReadData, 200, 0xC0, 1,
                  {0xA7, 0x41, 0x05, 0, 0, 0xC8, 0x00, 0xC0, 0, 0x01, 0, 0, 0, 0, 0, 0}},
        BlockCase{"OffsetHighByteFirst", FlashOp::ReadData, 0x12, 0x1234, 0x20,
                  {0xA7, 0x41, 0x05, 0, 0, 0x12, 0x12, 0x34, 0, 0x20, 0, 0, 0, 0, 0, 0}},
        BlockCase{"OffsetAt64KiSendsZero", FlashOp::WriteData, 200, 0x10000, 8,
                  {0xA7, 0x81, 0x05, 0, 0, 0xC8, 0x00, 0x00, 0, 0x08, 0, 0, 0, 0, 0, 0}},
        BlockCase{"OffsetAbove64KiSendsLow16Bits", FlashOp::ReadData, 200, 0x7FFF1280, 64,
                  {0xA7, 0x41, 0x05, 0, 0, 0xC8, 0x12, 0x80, 0, 0x40, 0, 0, 0, 0, 0, 0}},
        BlockCase{"NegativeOffsetSendsLow16Bits", FlashOp::WriteData, 200, -2, 2,
                  {0xA7, 0x81, 0x05, 0, 0, 0xC8, 0xFF, 0xFE, 0, 0x02, 0, 0, 0, 0, 0, 0}},
        BlockCase{"EndWriteIgnoresAreaOffsetAndLength", FlashOp::EndWrite, 200, 0x1234, 200,
                  {0xA7, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}}),
    CaseName());

// Only the low 16 bits of the offset travel, so the camera writes there.
TEST_F(FlashTransferTest, OffsetAbove64KiLandsAtItsLow16Bits) {
    HoldMutex();
    // 0x10040 is 65536 + 0x40, so what is left after the cut to 16 bits is 0x40.
    FlashRequest r = Step(FlashOp::WriteData, kGranted, 200, 0x10040, 4);
    const uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44};
    std::memcpy(r.data, bytes, sizeof bytes);
    ASSERT_GE(FlashTransfer(SelectedDevice(), &r), 0);
    const auto &area = Camera().FlashArea(200);
    EXPECT_THAT(std::vector<uint8_t>(area.begin() + 0x40, area.begin() + 0x44),
                ElementsAre(0x11, 0x22, 0x33, 0x44));
    // The camera saw a plain write at 0x40, with no sign that the offset had been larger.
    EXPECT_THAT(Steps(Camera()), ElementsAre(WriteAt(0x40, 4)));
}

// ---- Data steps --------------------------------------------------------------

TEST_F(FlashTransferTest, WriteDataSendsBlockThenExactlyLengthBytes) {
    HoldMutex();
    FlashRequest r = Step(FlashOp::WriteData, kGranted, 200, 0x30, 5);
    const uint8_t bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01};
    std::memcpy(r.data, bytes, sizeof bytes);
    std::fill(r.data + 5, r.data + sizeof r.data, 0x99);  // beyond length: never sent

    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), S_OK);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    // Control 12 carries the data. The request is as long as the record's length, 5, not as the
    // whole data array.
    ExpectXuHeader(requests[1], 12, true, 5);
    EXPECT_THAT(requests[1].payload, ElementsAre(0xDE, 0xAD, 0xBE, 0xEF, 0x01));
    const auto &area = Camera().FlashArea(200);
    EXPECT_THAT(std::vector<uint8_t>(area.begin() + 0x30, area.begin() + 0x35),
                ElementsAre(0xDE, 0xAD, 0xBE, 0xEF, 0x01));
    // A data step leaves the mutex in the record, since the following chunks and the end of the
    // write still need it.
    EXPECT_EQ(r.mutex, kGranted);
    ExpectBalanced();
}

TEST_F(FlashTransferTest, ReadDataFillsOnlyLengthBytesOfData) {
    // A reference, so these assignments change the camera's own area and give the read known bytes
    // to return.
    auto &area = Camera().FlashArea(200);
    area[0x80] = 0x10;
    area[0x81] = 0x20;
    area[0x82] = 0x30;
    HoldMutex();
    FlashRequest r = Step(FlashOp::ReadData, kGranted, 200, 0x80, 3);
    // A filler that differs from the three bytes expected, so both the bytes read and the ones
    // left alone can be told apart.
    std::fill(std::begin(r.data), std::end(r.data), 0xEE);

    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), S_OK);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    ExpectXuHeader(requests[1], 12, false, 3);
    // The record held 0xEE throughout, yet zeros went out, so the record's own bytes are not what
    // the get sends.
    EXPECT_TRUE(ZeroFrom(requests[1].payload, 0)) << "the data buffer is zeroed before the get";
    EXPECT_THAT(std::vector<uint8_t>(r.data, r.data + 3), ElementsAre(0x10, 0x20, 0x30));
    EXPECT_TRUE(DataHolds(r, 3, 0xEE));
    ExpectBalanced();
}

struct DataFailureCase {
    const char *name;
    FlashOp op;
    // Counted after the mutex was taken: 0 is the command block, 1 the data request behind it.
    int failAt;
    std::vector<Shape> sent;
};

void PrintTo(const DataFailureCase &c, std::ostream *os) { *os << c.name; }

class FlashTransferDataFailureTest : public FlashTransferTest,
                                     public ::testing::WithParamInterface<DataFailureCase> {};

TEST_P(FlashTransferDataFailureTest, StopsAtTheFailedRequestAndKeepsData) {
    const DataFailureCase &c = GetParam();
    HoldMutex();
    // A copy, because the area reference would follow any change the step makes.
    const std::vector<uint8_t> before = Camera().FlashArea(200);
    // Has to come after HoldMutex, or the fault would hit the mutex get instead of the step under
    // test.
    InjectFaultAt(c.failAt);
    FlashRequest r = Step(c.op, kGranted, 200, 0x10, 4);
    std::fill(std::begin(r.data), std::end(r.data), 0xEE);

    // The camera's error code comes back unchanged, not turned into a general failure.
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), kDeviceFault);
    EXPECT_THAT(Shapes(Requests()), ElementsAreArray(c.sent));
    // Holds for reads too: a failed get leaves the record's data as it was, so bytes are stored
    // there only after success.
    EXPECT_TRUE(DataHolds(r, 0, 0xEE));
    EXPECT_EQ(Camera().FlashArea(200), before);
    // The step does not give the mutex back on failure. The value stays in the record, so the
    // caller can still end the write and release it.
    EXPECT_EQ(r.mutex, kGranted);
    ExpectBalanced();
}

// When the command block fails, no data request follows, as the camera has not been told what the
// data would be for.
INSTANTIATE_TEST_SUITE_P(
    FlashTransferFailures, FlashTransferDataFailureTest,
    ::testing::Values(DataFailureCase{"WriteBlockFailsSendsNoData", FlashOp::WriteData, 0, {Command()}},
                      DataFailureCase{"WriteDataFails", FlashOp::WriteData, 1, {Command(), DataSet(4)}},
                      DataFailureCase{"ReadBlockFailsFetchesNoData", FlashOp::ReadData, 0, {Command()}},
                      DataFailureCase{"ReadDataFails", FlashOp::ReadData, 1, {Command(), DataGet(4)}}),
    CaseName());

// ---- The mutex -----------------------------------------------------------------

TEST_F(FlashTransferTest, GetMutexStoresTheValueHandedOut) {
    // Starts from 0, so finding the granted value afterwards shows that it was stored from the
    // camera's answer.
    FlashRequest r = Step(FlashOp::GetMutex, 0);
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), S_OK);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    ExpectXuHeader(requests[0], 10, false, 1);
    EXPECT_THAT(requests[0].payload, ElementsAre(0));
    EXPECT_EQ(r.mutex, kGranted);
    EXPECT_TRUE(Camera().MutexHeld());
    ExpectBalanced();
}

TEST_F(FlashTransferTest, CameraHandingOutZeroLeavesNoMutex) {
    Camera().SetMutexValue(0);
    FlashRequest r = Step(FlashOp::GetMutex, 0x33);
    // The step itself succeeds and overwrites 0x33 with 0. A caller therefore has to look at the
    // mutex as well as the result to know whether it holds one.
    EXPECT_GE(FlashTransfer(SelectedDevice(), &r), 0);
    EXPECT_EQ(r.mutex, 0);
}

TEST_F(FlashTransferTest, FailedGetMutexKeepsThePreviousValue) {
    InjectFaultAt(0);
    // Unlike a zero from the camera, a failed get does not touch the old value. Callers that reuse
    // a record must clear it first, or they would take 0x33 for a granted mutex.
    FlashRequest r = Step(FlashOp::GetMutex, 0x33);
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), kDeviceFault);
    EXPECT_EQ(r.mutex, 0x33);
    EXPECT_EQ(Requests().size(), 1u);
    ExpectBalanced();
}

TEST_F(FlashTransferTest, FreeMutexSendsTheValueBackAndClearsIt) {
    HoldMutex();
    FlashRequest r = Step(FlashOp::FreeMutex, kGranted);
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), S_OK);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 1u);
    ExpectXuHeader(requests[0], 10, true, 1);
    EXPECT_THAT(requests[0].payload, ElementsAre(kGranted));
    // The record is cleared once the value is sent, so a later step cannot use a mutex that was
    // already given back.
    EXPECT_EQ(r.mutex, 0);
    EXPECT_FALSE(Camera().MutexHeld());
    ExpectBalanced();
}

TEST_F(FlashTransferTest, FreeMutexClearsTheValueEvenWhenItsSetFails) {
    HoldMutex();
    // The set is still attempted, exactly once, and its error is returned, but the record loses
    // the value either way.
    InjectFaultAt(0);
    FlashRequest r = Step(FlashOp::FreeMutex, kGranted);
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), kDeviceFault);
    EXPECT_EQ(Requests().size(), 1u);
    EXPECT_EQ(r.mutex, 0);
    ExpectBalanced();
}

// ---- Steps that send nothing ---------------------------------------------------

struct SilentCase {
    const char *name;
    FlashOp op;
    uint8_t length;
    // An unknown op counts as success with nothing to do, while a data step with a length outside
    // 1 to 64 is refused with E_FAIL.
    HRESULT expected;
};

void PrintTo(const SilentCase &c, std::ostream *os) { *os << c.name; }

class FlashTransferSilentTest : public FlashTransferTest,
                                public ::testing::WithParamInterface<SilentCase> {};

TEST_P(FlashTransferSilentTest, SendsNoRequestAndKeepsTheRecord) {
    const SilentCase &c = GetParam();
    // No mutex is taken beforehand, as none of these steps may reach the camera. 0x33 only serves
    // to show that the record is kept.
    FlashRequest r = Step(c.op, 0x33, 200, 0x40, c.length);
    std::fill(std::begin(r.data), std::end(r.data), 0xEE);
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), c.expected);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(r.mutex, 0x33);
    EXPECT_TRUE(DataHolds(r, 0, 0xEE));
    ExpectBalanced();
}

// 0 and 65 lie just outside the accepted lengths, and 255 is the largest a byte can hold. The ops
// 0, 6 and 255 are cast from numbers because they have no named value.
INSTANTIATE_TEST_SUITE_P(
    FlashTransferSilent, FlashTransferSilentTest,
    ::testing::Values(SilentCase{"OpZero", FlashOp{0}, 4, S_OK},
                      SilentCase{"OpSix", FlashOp{6}, 4, S_OK},
                      SilentCase{"Op255", FlashOp{255}, 4, S_OK},
                      SilentCase{"WriteLengthZero", FlashOp::WriteData, 0, E_FAIL},
                      SilentCase{"WriteLength65", FlashOp::WriteData, 65, E_FAIL},
                      SilentCase{"WriteLength255", FlashOp::WriteData, 255, E_FAIL},
                      SilentCase{"ReadLengthZero", FlashOp::ReadData, 0, E_FAIL},
                      SilentCase{"ReadLength65", FlashOp::ReadData, 65, E_FAIL},
                      SilentCase{"ReadLength255", FlashOp::ReadData, 255, E_FAIL}),
    CaseName());

// A full chunk is the longest step that is carried.
TEST_F(FlashTransferTest, ReadOfSixtyFourBytesIsCarried) {
    HoldMutex();
    // 0xC0 + 64 is 0x100, so this is also the last chunk of a full 256-byte read.
    FlashRequest r = Step(FlashOp::ReadData, kGranted, 200, 0xC0, 64);
    EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), S_OK);
    EXPECT_THAT(Shapes(Requests()), ElementsAre(Command(), DataGet(64)));
    const auto &area = Camera().FlashArea(200);
    EXPECT_TRUE(std::equal(r.data, r.data + 64, area.begin() + 0xC0));
}

// Op 0 is included because it normally returns S_OK without sending. That it fails in the tests
// below shows that the device and its interface are checked before the op is looked at.
const FlashOp kEveryOp[] = {FlashOp::GetMutex, FlashOp::FreeMutex, FlashOp::WriteData,
                            FlashOp::ReadData, FlashOp::EndWrite, FlashOp{0}};

TEST_F(FlashTransferTest, NoCameraSelectedFailsEveryOpWithoutTraffic) {
    SelectNothing();
    for (FlashOp op : kEveryOp) {
        // Length 4 is valid, so the data ops cannot fail on their length here and E_FAIL has to
        // come from the missing camera.
        FlashRequest r = Step(op, 0x33, 200, 0, 4);
        EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), E_FAIL) << "op " << static_cast<int>(op);
        // Even FreeMutex keeps the value here, whereas it clears it once its request has been
        // attempted.
        EXPECT_EQ(r.mutex, 0x33);
    }
    // With camera and record both missing the step still fails cleanly instead of reading through
    // the null pointer.
    EXPECT_EQ(FlashTransfer(SelectedDevice(), nullptr), E_FAIL);
    EXPECT_TRUE(Camera().Log().empty());
}

TEST_F(FlashTransferTest, NullRequestFailsWithoutTraffic) {
    // A camera is selected this time, so the null record alone has to cause the failure.
    EXPECT_EQ(FlashTransfer(SelectedDevice(), nullptr), E_FAIL);
    EXPECT_TRUE(Camera().Log().empty());
}

TEST_F(FlashTransferTest, MissingControlInterfaceIsPassedOnAndKeepsTheRecord) {
    const HRESULT refused = static_cast<HRESULT>(0x80004002);  // E_NOINTERFACE
    Camera().OverrideInterface(IID_IKsControl, refused);
    for (FlashOp op : kEveryOp) {
        FlashRequest r = Step(op, 0x33, 200, 0, 4);
        std::fill(std::begin(r.data), std::end(r.data), 0xEE);
        // The code from the interface query is returned as it is, for each op, and not replaced by
        // E_FAIL as when no camera is selected.
        EXPECT_EQ(FlashTransfer(SelectedDevice(), &r), refused) << "op " << static_cast<int>(op);
        EXPECT_EQ(r.mutex, 0x33) << "op " << static_cast<int>(op);
        EXPECT_TRUE(DataHolds(r, 0, 0xEE));
    }
    EXPECT_TRUE(Requests().empty());
    ExpectBalanced();
}

}  // namespace
