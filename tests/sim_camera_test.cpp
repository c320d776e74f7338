// The simulated camera's own reading of the wire, driven with hand-built
// requests so that it is checked independently of the library.
#include "sim_camera.h"
#include "sim_latency.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

using zmra::sim::Access;
using zmra::sim::Direction;
using zmra::sim::Fault;
using zmra::sim::FlashStep;
using zmra::sim::RegisterOp;
using zmra::sim::SimCamera;
using zmra::sim::Space;
using zmra::sim::TrafficEvent;

// Sends hand-built blocks to a simulated camera and compares its replies, stored state and logs
// with literal values. The fixture's helpers wrap one node request, a set and get pair, or a flash
// payload of chosen size, and the tests then look inside the camera through its accessors. Each
// test has a camera of its own, but order matters within a test: a get needs a set before it, and
// flash data needs a command sent under the mutex. The last test uses no camera and checks how the
// latency setting is parsed from the environment.
const GUID kXuSet = {0xC2B1CCAD, 0xABF6, 0x48B8, {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};
const GUID kProcAmpSet = {0xC6E13360, 0x30AC, 0x11D0,
                          {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
const IID kUnknownIid = {0x01234567, 0x89AB, 0xCDEF, {1, 2, 3, 4, 5, 6, 7, 8}};
// Both values carry the topology bit 0x10000000, joined with 1 for get or 2 for set. The
// validation test sends a set without that bit and a request with both directions.
constexpr ULONG kGet = 0x10000001;
constexpr ULONG kSet = 0x10000002;
// The top bit makes this negative as an HRESULT, so it counts as a failure. The fault tests
// compare it exactly, to see that an injected code comes back unchanged.
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015u);

using Block = std::vector<uint8_t>;

// Holds the one reference that Create hands out. Tests that obtain more must release them before
// they end, or TearDown reports it.
class SimCameraTest : public ::testing::Test {
protected:
    void TearDown() override {
        // The count is checked before the release, because the camera may be gone once the last
        // reference is dropped.
        EXPECT_EQ(camera_->RefCount(), 1u);
        camera_->Release();
    }

    // Builds the node header and sends one request; `data` is the input of a set and the output of
    // a get. The header length is passed separately from the real structure, so that a test can
    // announce 24 bytes, which stops short of the node id.
    HRESULT Ks(ULONG selector, ULONG flags, uint8_t *data, ULONG length, ULONG node = 3,
               const GUID &set = kXuSet, ULONG headerLength = 32) {
        KSP_NODE header;
        // Clears the members that are not assigned below, so that no stack contents travel in the
        // header.
        std::memset(&header, 0, sizeof header);
        header.Property.Set = set;
        header.Property.Id = selector;
        header.Property.Flags = flags;
        header.NodeId = node;
        ULONG returned = 0;
        return camera_->KsProperty(&header.Property, headerLength, data, length, &returned);
    }

    // One register transfer: the block (zero-padded to 64 bytes) is set and
    // the reply fetched from the same control.
    Block Transfer(ULONG selector, Block head) {
        // The block was taken by value, so padding it leaves the caller's head as it was.
        head.resize(64, 0);
        EXPECT_EQ(Ks(selector, kSet, head.data(), 64), S_OK);
        // The reply starts as 0xEE, so a byte the camera failed to write is not mistaken for a
        // genuine 0.
        Block reply(64, 0xEE);
        EXPECT_EQ(Ks(selector, kGet, reply.data(), 64), S_OK);
        return reply;
    }

    // The length sent is the size of the payload, so tests choose a transfer length by sizing the
    // block. A get overwrites the block in place.
    HRESULT Flash(ULONG selector, ULONG flags, Block &payload) {
        return Ks(selector, flags, payload.data(), static_cast<ULONG>(payload.size()));
    }

    SimCamera &camera() { return *camera_; }

private:
    SimCamera *camera_ = SimCamera::Create();
};

// ---- Register controls ----

struct RegisterCase {
    const char *what;
    Block write;  // the write block's head
    Block read;   // the read block's head
    Space space;
    uint16_t address;
};

// Puts 0xC3 in the register after the tested one, writes 0xA7 through the wire and reads it back.
// The reply must hold both, which shows that a read also returns the following register.
TEST_F(SimCameraTest, RegisterWriteReadsBackWithTheNextRegisterAhead) {
    // The command byte selects the form: 0x80 makes it a read, 0x20 goes to the firmware space and
    // 0x02 adds an address high byte. So 0x82 F0 17 reads controller register 0xF017, and 0x80 34
    // reads 0x34.
    const RegisterCase cases[] = {
        {"controller, 16-bit address", {0x02, 0xF0, 0x17, 0xA7}, {0x82, 0xF0, 0x17},
         Space::Controller, 0xF017},
        {"controller, 8-bit address", {0x00, 0x34, 0xA7}, {0x80, 0x34}, Space::Controller, 0x34},
        {"firmware", {0x20, 0x90, 0xA7}, {0xA0, 0x90}, Space::Firmware, 0x90},
    };
    for (const RegisterCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clearing per case keeps the count of two operations below true for each pass of the
        // loop.
        camera().ClearLog();
        if (c.space == Space::Firmware) {
            camera().SetFirmwareRegister(static_cast<uint8_t>(c.address + 1), 0xC3);
        } else {
            camera().SetControllerRegister(static_cast<uint16_t>(c.address + 1), 0xC3);
        }
        Transfer(3, c.write);
        const Block reply = Transfer(3, c.read);

        EXPECT_EQ(reply[1], 0xA7);  // value, low byte first
        EXPECT_EQ(reply[2], 0xC3);  // the chip's read-ahead
        const uint8_t held = c.space == Space::Firmware
                                 ? camera().FirmwareRegister(static_cast<uint8_t>(c.address))
                                 : camera().ControllerRegister(c.address);
        EXPECT_EQ(held, 0xA7);
        // A transfer of two requests is recorded as one operation, so a write and a read give two
        // entries, not four.
        ASSERT_EQ(camera().RegisterOps().size(), 2u);
        for (const RegisterOp &op : camera().RegisterOps()) {
            EXPECT_EQ(op.space, c.space);
            EXPECT_EQ(op.address, c.address);
            EXPECT_EQ(op.value, 0xA7);
            EXPECT_TRUE(op.completed);
        }
        EXPECT_EQ(camera().RegisterOps()[0].access, Access::Write);
        EXPECT_EQ(camera().RegisterOps()[1].access, Access::Read);
    }
}

TEST_F(SimCameraTest, SensorWriteGoesToTheBusesItsBitsName) {
    // In the table 0x10 reaches bus 0 and 0x08 reaches bus 1; 0x18 writes to both.
    struct Case {
        uint8_t busBits;
        uint16_t first, second;  // register 0x00 of slave 0x60 afterwards
        uint8_t readBack;        // what a read with the same bits returns
    } const cases[] = {
        {0x10, 0x2A, 0x10, 0x2A},
        {0x08, 0x10, 0x2A, 0x2A},
        {0x18, 0x2A, 0x2A, 0x2A},
        {0x00, 0x10, 0x10, 0x00},  // an idle bus: the write is lost, the read finds 0
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.busBits));
        // Both buses are put back to 0x10, so that a value left by the previous case cannot pass
        // for a write of this one.
        camera().SetSensorRegister(0, 0x60, 0x00, 0x10);
        camera().SetSensorRegister(1, 0x60, 0x00, 0x10);
        // Bit 0x01 has to accompany the bus bits, and 0x80 turns the block into a read. For bus 0
        // the commands are thus 0x11 and 0x91.
        Transfer(2, {static_cast<uint8_t>(0x01 | c.busBits), 0x60, 0x00, 0x2A});
        EXPECT_EQ(camera().SensorRegister(0, 0x60, 0x00), c.first);
        EXPECT_EQ(camera().SensorRegister(1, 0x60, 0x00), c.second);
        const Block reply = Transfer(2, {static_cast<uint8_t>(0x81 | c.busBits), 0x60, 0x00});
        EXPECT_EQ(reply[1], c.readBack);
        // The data is 8 bits wide here, so the second reply byte stays 0.
        EXPECT_EQ(reply[2], 0x00);
    }
    // A 16-bit address and 16-bit data, high bytes first on the way in and
    // low byte first on the way back.
    Transfer(2, {0x17, 0x42, 0x30, 0x0A, 0x12, 0x34});
    EXPECT_EQ(camera().SensorRegister(0, 0x42, 0x300A), 0x1234);
    const Block reply = Transfer(2, {0x97, 0x42, 0x30, 0x0A});
    EXPECT_EQ(reply[1], 0x34);
    EXPECT_EQ(reply[2], 0x12);
}

// A parameter is chosen by writing its number to the register after the window's base, and then
// appears in the registers from base + 2 on. Mind the double use of 0xA0: in {0x20, 0xA0, 0x00} it
// is the register address, in {0xA0, 0xA2} the command of a firmware read.
TEST_F(SimCameraTest, ParameterWindowShowsTheSelectedParameter) {
    // The AE window selects clock counts per second (24,000,000).
    Transfer(3, {0x20, 0xA0, 0x00});
    Transfer(3, {0x20, 0xA1, 0x3B});
    // 24,000,000 is 0x016E3600, high byte first: register 0xA2 shows 0x01 and 0xA5 shows 0x00.
    const Block expected = {0x01, 0x6E, 0x36, 0x00};
    for (uint8_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Transfer(3, {0xA0, static_cast<uint8_t>(0xA2 + i)})[1], expected[i]);
    }
    // A 2-byte parameter reads 0 past its end.
    Transfer(3, {0x20, 0xA1, 0xE0});
    // 0xA2 and 0xA3 hold the two bytes, so 0xA3 is the low one and 0xA4 the first past the end.
    EXPECT_EQ(Transfer(3, {0xA0, 0xA3})[1], 0xE8);
    EXPECT_EQ(Transfer(3, {0xA0, 0xA4})[1], 0x00);
    // Writing the AWB window's data register changes the parameter itself.
    Transfer(3, {0x20, 0xA8, 0x00});
    Transfer(3, {0x20, 0xA9, 0x0C});
    Transfer(3, {0x20, 0xAA, 0x00});
    // The data went to 0xAA, which is base 0xA8 + 2. The next check makes sure the other window's
    // parameter was not touched by it.
    EXPECT_EQ(camera().FirmwareParameter(0xA8, 0x0C), Block{0x00});
    EXPECT_EQ(camera().FirmwareParameter(0xA0, 0x3B), expected);
}

// ---- Flash controls ----

Block FlashCommand(uint8_t mutex, uint8_t first, uint8_t second, uint8_t area, uint16_t offset,
                   uint8_t length) {
    // Byte 0 carries the mutex value, bytes 1 and 2 the command pair, byte 5 the area, 6 and 7 the
    // offset and 9 the data length. The offset is high byte first, so 0x0120 is sent as 01 20. The
    // remaining bytes stay 0.
    Block block(16, 0);
    block[0] = mutex;
    block[1] = first;
    block[2] = second;
    block[5] = area;
    block[6] = static_cast<uint8_t>(offset >> 8);
    block[7] = static_cast<uint8_t>(offset);
    block[9] = length;
    return block;
}

// A driver that pads every transfer of the data control to the control's
// full length: the firmware goes by the command block's length.
TEST_F(SimCameraTest, FlashDataPhasesLongerThanTheChunkArePadding) {
    Block mutex = {0};
    // A get on control 10 takes the mutex and a set with the same value gives it back. The
    // commands below must carry that value in their first byte.
    ASSERT_EQ(Flash(10, kGet, mutex), S_OK);
    // A full copy of the area allows the later comparison to catch stray writes anywhere in it,
    // not just at the three target bytes.
    const Block before(camera().FlashArea(200).begin(), camera().FlashArea(200).end());

    Block write = FlashCommand(0x5A, 0x81, 0x05, 200, 0x20, 3);
    ASSERT_EQ(Flash(11, kSet, write), S_OK);
    Block padded(64, 0x77);
    // Only these three bytes belong to the chunk. The 0x77 filling would show up in the area if
    // the camera stored the whole transfer.
    padded[0] = 0x01, padded[1] = 0x02, padded[2] = 0x03;
    ASSERT_EQ(Flash(12, kSet, padded), S_OK);
    Block expected = before;
    expected[0x20] = 0x01, expected[0x21] = 0x02, expected[0x22] = 0x03;
    EXPECT_EQ(camera().FlashArea(200), expected) << "three bytes stored, the padding dropped";

    Block read = FlashCommand(0x5A, 0x41, 0x05, 200, 0x20, 3);
    ASSERT_EQ(Flash(11, kSet, read), S_OK);
    Block answer(64, 0xEE);
    ASSERT_EQ(Flash(12, kGet, answer), S_OK);
    Block answered(64, 0xEE);
    answered[0] = 0x01, answered[1] = 0x02, answered[2] = 0x03;
    EXPECT_EQ(answer, answered) << "only the asked bytes are written";

    const auto &steps = camera().FlashSteps();
    // A command and its data phase share one step, so taking the mutex, the write and the read
    // make three. The mutex is given back after this check and is not among them.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[1].data, Block({0x01, 0x02, 0x03}));
    EXPECT_EQ(steps[2].data, Block({0x01, 0x02, 0x03}));
    ASSERT_EQ(Flash(10, kSet, mutex), S_OK);
}

// Walks through one whole exchange with refused requests mixed in. The refused ones must neither
// disturb the following valid request nor vanish from the step list checked at the end.
TEST_F(SimCameraTest, FlashConversationUnderTheMutex) {
    Block mutex = {0};
    ASSERT_EQ(Flash(10, kGet, mutex), S_OK);
    EXPECT_EQ(mutex[0], 0x5A);
    EXPECT_TRUE(camera().MutexHeld());

    Block wrongMutex = FlashCommand(0x11, 0x81, 0x05, 200, 0x10, 4);
    EXPECT_LT(Flash(11, kSet, wrongMutex), 0);
    Block written = {0xDE, 0xAD, 0xBE, 0xEF};
    EXPECT_LT(Flash(12, kSet, written), 0) << "data without a pending command";

    Block write = FlashCommand(0x5A, 0x81, 0x05, 200, 0x10, 4);
    ASSERT_EQ(Flash(11, kSet, write), S_OK);
    Block tooShort = {0xDE, 0xAD, 0xBE};
    // The refusal leaves the command pending, which is why the full four bytes are accepted next
    // without sending the command again.
    EXPECT_LT(Flash(12, kSet, tooShort), 0) << "not the announced length";
    ASSERT_EQ(Flash(12, kSet, written), S_OK);
    EXPECT_EQ(Block(camera().FlashArea(200).begin() + 0x10, camera().FlashArea(200).begin() + 0x14),
              written);

    Block read = FlashCommand(0x5A, 0x41, 0x05, 200, 0x10, 4);
    ASSERT_EQ(Flash(11, kSet, read), S_OK);
    Block data(4, 0);
    ASSERT_EQ(Flash(12, kGet, data), S_OK);
    EXPECT_EQ(data, written);

    Block beyond = FlashCommand(0x5A, 0x41, 0x05, 200, 0xFE, 4);
    // Four bytes from 0xFE would run up to 0x102. The command itself is refused, before any data
    // phase.
    EXPECT_LT(Flash(11, kSet, beyond), 0);
    Block endWrite = FlashCommand(0x5A, 0x02, 0x01, 0, 0, 0);
    ASSERT_EQ(Flash(11, kSet, endWrite), S_OK);
    Block wrongFree = {0x11};
    // A wrong value does not free the mutex, so the right one still has to follow.
    EXPECT_LT(Flash(10, kSet, wrongFree), 0);
    ASSERT_EQ(Flash(10, kSet, mutex), S_OK);
    EXPECT_FALSE(camera().MutexHeld());

    using K = FlashStep::Kind;
    // A step is entered when its command arrives and receives its data later. So the good write is
    // step 3 and the short data block, refused before the write was complete, comes after it as
    // step 4, Unknown. The data sent without a command is step 2.
    const std::vector<K> kinds = {K::GetMutex, K::WriteData, K::Unknown,  K::WriteData,
                                  K::Unknown,  K::ReadData,  K::ReadData, K::EndWrite,
                                  K::FreeMutex, K::FreeMutex};
    const auto &steps = camera().FlashSteps();
    ASSERT_EQ(steps.size(), kinds.size());
    for (size_t i = 0; i < kinds.size(); ++i) EXPECT_EQ(steps[i].kind, kinds[i]) << i;
    EXPECT_LT(steps[1].result, 0);  // under the wrong mutex
    EXPECT_EQ(steps[3].data, written);
    EXPECT_EQ(steps[5].data, written);
    EXPECT_LT(steps[6].result, 0);

    // A mutex value of 0 means that the mutex was not granted although the request returns S_OK. A
    // caller has to look at the byte, not only at the result.
    camera().SetMutexValue(0);
    ASSERT_EQ(Flash(10, kGet, mutex), S_OK);
    EXPECT_EQ(mutex[0], 0);
    EXPECT_FALSE(camera().MutexHeld());
}

TEST_F(SimCameraTest, MutexCanBeRefusedWhileHeld) {
    Block mutex = {0};
    ASSERT_EQ(Flash(10, kGet, mutex), S_OK);
    ASSERT_EQ(mutex[0], 0x5A);
    Block again = {0};
    ASSERT_EQ(Flash(10, kGet, again), S_OK);
    EXPECT_EQ(again[0], 0x5A) << "by default the mutex is handed out again";

    camera().SetRefuseMutexWhileHeld(true);
    // `again` still holds 0x5A from the request before, so the 0 below must have been written by
    // the camera.
    ASSERT_EQ(Flash(10, kGet, again), S_OK);
    EXPECT_EQ(again[0], 0) << "refused while held";
    EXPECT_TRUE(camera().MutexHeld());
    ASSERT_EQ(Flash(10, kSet, mutex), S_OK);
    ASSERT_EQ(Flash(10, kGet, again), S_OK);
    EXPECT_EQ(again[0], 0x5A) << "granted once given back";
    // Steps 0 and 1 are the two grants, which makes the refusal step 2.
    EXPECT_EQ(camera().FlashSteps()[2].mutex, 0) << "the refusal is a step with mutex 0";
}

// ---- Request validation ----

TEST_F(SimCameraTest, RefusesRequestsThatDoNotFitTheControl) {
    const GUID otherSet = kProcAmpSet;
    // The cases cover wrong lengths, selector, node, property set, request type and header length.
    // The set is held by pointer so that the table can name a GUID defined outside it.
    struct Case {
        const char *what;
        ULONG selector, flags, length, node;
        const GUID *set;
        ULONG headerLength;
    } const cases[] = {
        {"register block one byte short", 3, kSet, 63, 3, &kXuSet, 32},
        {"sensor block one byte long", 2, kSet, 65, 3, &kXuSet, 32},
        {"two mutex bytes", 10, kGet, 2, 3, &kXuSet, 32},
        {"fifteen command bytes", 11, kSet, 15, 3, &kXuSet, 32},
        {"no flash data", 12, kSet, 0, 3, &kXuSet, 32},
        {"too much flash data", 12, kSet, 65, 3, &kXuSet, 32},
        {"unknown selector", 4, kSet, 64, 3, &kXuSet, 32},
        {"wrong node", 3, kSet, 64, 2, &kXuSet, 32},
        {"wrong property set", 3, kSet, 64, 3, &otherSet, 32},
        {"not a topology request", 3, 0x00000002, 64, 3, &kXuSet, 32},
        {"both get and set", 3, 0x10000003, 64, 3, &kXuSet, 32},
        {"header without a node", 3, kSet, 64, 3, &kXuSet, 24},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        camera().ClearLog();
        // The buffer is larger than the longest announced length of 65, so a camera that reads all
        // it was told about stays inside it.
        Block payload(80, 0);
        payload[0] = 0x02;  // a controller write of 0xA7 to 0xF017, if it were taken
        payload[1] = 0xF0;
        payload[2] = 0x17;
        payload[3] = 0xA7;
        const HRESULT result = Ks(c.selector, c.flags, payload.data(), c.length, c.node, *c.set,
                                  c.headerLength);
        EXPECT_LT(result, 0);
        // 0x01 is what the register holds when nothing was written. A block accepted by mistake
        // would leave 0xA7.
        EXPECT_EQ(camera().ControllerRegister(0xF017), 0x01);
        EXPECT_TRUE(camera().RegisterOps().empty());
        // A refused request still enters the traffic log with its result, but causes no register
        // operation.
        ASSERT_EQ(camera().Log().size(), 1u);
        EXPECT_EQ(camera().Log()[0].result, result);
        EXPECT_EQ(camera().Log()[0].headerLength, c.headerLength);
    }
    Block noSensorBit(64, 0);
    // This block names a bus but lacks bit 0x01, which the accepted sensor blocks carry.
    noSensorBit[0] = 0x10;
    EXPECT_LT(Ks(2, kSet, noSensorBit.data(), 64), 0);
    Block reply(64, 0);
    EXPECT_LT(Ks(3, kGet, reply.data(), 64), 0) << "a get with no transfer pending";
}

// ---- Faults ----

TEST_F(SimCameraTest, FaultFiresOnTheChosenRequestAndLeavesTheCameraAlone) {
    Fault onThird;
    // The index counts from 0, so 2 is the third request.
    onThird.requestIndex = 2;
    onThird.result = kNotReady;
    camera().InjectFault(onThird);
    camera().ClearLog();
    Block block(64, 0);
    const Block write = {0x02, 0xF0, 0x19, 0x77};
    std::copy(write.begin(), write.end(), block.begin());
    std::vector<HRESULT> results;
    for (int i = 0; i < 4; ++i) {
        results.push_back(Ks(3, kSet, block.data(), 64));
        Block reply(64, 0);
        // The get in the second pass is the third request overall, so the fault lands on it while
        // the sets before and after succeed. The results come out in the order sent.
        if (i == 1) results.push_back(Ks(3, kGet, reply.data(), 64));
    }
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, kNotReady, S_OK, S_OK}));
    EXPECT_EQ(camera().Log()[2].result, kNotReady);
    // Without this the first fault would stay in place for the parts below.
    camera().ClearFaults();

    // A register-level fault on the get of a read: the set goes through,
    // the get fails once with a success-looking result and writes nothing.
    Fault onReadReply;
    onReadReply.space = Space::Controller;
    onReadReply.address = 0xF1F8;
    onReadReply.access = Access::Read;
    onReadReply.direction = Direction::Get;
    onReadReply.times = 1;
    onReadReply.result = S_FALSE;
    camera().InjectFault(onReadReply);
    Block read(64, 0);
    read[0] = 0x82;
    read[1] = 0xF1;
    read[2] = 0xF8;
    ASSERT_EQ(Ks(3, kSet, read.data(), 64), S_OK);
    Block reply(64, 0xEE);
    EXPECT_EQ(Ks(3, kGet, reply.data(), 64), S_FALSE);
    EXPECT_EQ(reply, Block(64, 0xEE));
    // The operation was entered by the set, but its get never delivered the value, so it counts as
    // not completed.
    EXPECT_FALSE(camera().RegisterOps().back().completed);
    EXPECT_EQ(Ks(3, kGet, reply.data(), 64), S_OK) << "used up; the transfer is still pending";
    EXPECT_EQ(reply[1], 0x05);

    // A faulted property set stores nothing.
    Fault onPropertySet;
    onPropertySet.on = Fault::On::PropertySet;
    onPropertySet.selector = 1;
    onPropertySet.result = kNotReady;
    camera().InjectFault(onPropertySet);
    // The buffer holds the property GUID in bytes 0 to 15, the id at 16, the request type at 20
    // and the value at 24. The same memory is passed as instance data and as property data.
    std::array<uint8_t, 40> buffer{};
    std::memcpy(buffer.data(), &kProcAmpSet, sizeof(GUID));
    buffer[16] = 1;
    buffer[20] = 2;
    buffer[24] = 99;
    EXPECT_EQ(camera().Set(kProcAmpSet, 1, buffer.data(), 40, buffer.data(), 40), kNotReady);
    // The value is still the 32 the camera started with, not the 99 that was sent.
    EXPECT_EQ(camera().StandardProperty(kProcAmpSet, 1), 32);
}

// ---- Standard properties ----

TEST_F(SimCameraTest, StandardPropertiesTravelInTheSharedBuffer) {
    std::array<uint8_t, 40> buffer{};
    std::memcpy(buffer.data(), &kProcAmpSet, sizeof(GUID));
    buffer[16] = 2;  // hue
    buffer[20] = 2;
    DWORD returned = 0;
    ASSERT_EQ(camera().Get(kProcAmpSet, 2, buffer.data(), 40, buffer.data(), 40, &returned), S_OK);
    LONG value = 0;
    std::memcpy(&value, buffer.data() + 24, 4);
    // The negative starting value also shows that the sign survives the trip through the byte
    // buffer.
    EXPECT_EQ(value, -5);
    // Bytes 28 to 35 follow the value and were 0 on the way in, so anything else there was filled
    // in by the camera.
    EXPECT_NE(std::vector<uint8_t>(buffer.begin() + 28, buffer.begin() + 36),
              std::vector<uint8_t>(8, 0));
    const TrafficEvent &get = camera().Log().back();
    EXPECT_EQ(get.kind, TrafficEvent::Kind::PropertyGet);
    EXPECT_TRUE(get.sameBuffer);
    // The value bytes now hold -5 in the shared buffer, so the log must have copied them before
    // the answer was written.
    EXPECT_EQ(get.payload[24], 0) << "the instance data as it arrived";

    const LONG newHue = -17;
    // Only the value is replaced; the GUID and the id are still in the buffer from the get.
    std::memcpy(buffer.data() + 24, &newHue, 4);
    ASSERT_EQ(camera().Set(kProcAmpSet, 2, buffer.data(), 40, buffer.data(), 40), S_OK);
    EXPECT_EQ(camera().StandardProperty(kProcAmpSet, 2), -17);

    EXPECT_EQ(camera().Get(kProcAmpSet, 9, buffer.data(), 40, buffer.data(), 40, &returned),
              static_cast<HRESULT>(0x80070490u))
        << "gain holds no value";
    // The answer reaches up to byte 35, which takes 36 bytes, so 35 is one too few.
    EXPECT_LT(camera().Get(kProcAmpSet, 2, buffer.data(), 40, buffer.data(), 35, &returned), 0);
}

// ---- IAMVideoProcAmp and IAMCameraControl, from the same table ----

struct ControlRangeCase {
    const char *name;
    ULONG id;
    HRESULT result;
    std::array<LONG, 5> answer;  // minimum, maximum, step, default, capabilities
};

void PrintTo(const ControlRangeCase &c, std::ostream *os) { *os << c.name; }

class SimCameraControlRange : public SimCameraTest, public ::testing::WithParamInterface<ControlRangeCase> {};

TEST_P(SimCameraControlRange, AnswersFromThePropertyTable) {
    const ControlRangeCase &c = GetParam();
    // The preset -99 shows whether a failing call wrote to its outputs: for the absent gain all
    // five must still be there.
    std::array<LONG, 5> answer{-99, -99, -99, -99, -99};
    EXPECT_EQ(camera().ControlRange(kProcAmpSet, static_cast<LONG>(c.id), &answer[0], &answer[1], &answer[2],
                                    &answer[3], &answer[4]),
              c.result);
    EXPECT_EQ(answer, c.answer);
    // The query is logged with its result even when the property is absent.
    const TrafficEvent &event = camera().Log().back();
    EXPECT_EQ(event.kind, TrafficEvent::Kind::ControlRange);
    EXPECT_EQ(event.id, c.id);
    EXPECT_EQ(event.result, c.result);
}

// Must stay equal to the preset in the test body, since the absent property is expected to leave
// exactly that.
constexpr std::array<LONG, 5> kUntouchedRange{-99, -99, -99, -99, -99};

// In the last number 0x1 stands for the automatic mode and 0x2 for the manual one. White balance
// offers both, hence 0x3.
INSTANTIATE_TEST_SUITE_P(
    Properties, SimCameraControlRange,
    ::testing::Values(ControlRangeCase{"Brightness", 0, S_OK, {-64, 64, 1, 10, 0x2}},
                      ControlRangeCase{"WhiteBalanceWithItsAutomaticMode", 7, S_OK, {2800, 6500, 10, 4600, 0x3}},
                      ControlRangeCase{"GainIsAbsent", 9, static_cast<HRESULT>(0x80070490u), kUntouchedRange}),
    [](const ::testing::TestParamInfo<ControlRangeCase> &info) { return std::string(info.param.name); });

TEST_F(SimCameraTest, ControlSetsKeepToTheStepAndTheModes) {
    LONG value = 0, flags = 0;
    // Inside the range a value is kept on its step; outside it as sent.
    for (const auto &[sent, held] : std::vector<std::pair<LONG, LONG>>{{4605, 4610}, {4604, 4600}, {6500, 6500},
                                                                       {9000, 9000}}) {
        ASSERT_EQ(camera().ControlSet(kProcAmpSet, 7, sent, 0x2), S_OK);
        EXPECT_EQ(camera().StandardProperty(kProcAmpSet, 7), held) << sent;
    }
    EXPECT_EQ(camera().Log().back().kind, TrafficEvent::Kind::ControlSet);
    EXPECT_EQ(camera().Log().back().value, 9000);
    EXPECT_EQ(camera().Log().back().flags, 0x2u);

    // The automatic mode, where the property has one; the value stays.
    ASSERT_EQ(camera().ControlSet(kProcAmpSet, 7, 3000, 0x1), S_OK);
    ASSERT_EQ(camera().ControlGet(kProcAmpSet, 7, &value, &flags), S_OK);
    // The 3000 sent along with the automatic mode was ignored; 9000 is left from the loop above.
    EXPECT_EQ(value, 9000);
    EXPECT_EQ(flags, 0x1);
    EXPECT_EQ(camera().ControlSet(kProcAmpSet, 0, 5, 0x1), E_INVALIDARG) << "brightness has no automatic mode";
    ASSERT_EQ(camera().ControlSet(kProcAmpSet, 7, 5000, 0x2), S_OK);
    // A manual set ends the automatic mode again.
    EXPECT_FALSE(camera().StandardPropertyAutomatic(kProcAmpSet, 7));

    // The library's IKsPropertySet keeps to the same step.
    std::array<uint8_t, 40> buffer{};
    // 2815 lies 1.5 steps above 2800 and so rounds up to 2820. The buffer's header stays zero
    // here, so the camera goes by the set and id passed as arguments.
    const LONG sent = 2815;
    std::memcpy(buffer.data() + 24, &sent, 4);
    ASSERT_EQ(camera().Set(kProcAmpSet, 7, buffer.data(), 40, buffer.data(), 40), S_OK);
    EXPECT_EQ(camera().StandardProperty(kProcAmpSet, 7), 2820);

    // A property whose range was taken away keeps every value, reports none.
    camera().SetStandardPropertyRange(kProcAmpSet, 7, std::nullopt);
    // 4605 was rounded to 4610 while the range existed; without one there is no step to round to.
    ASSERT_EQ(camera().ControlSet(kProcAmpSet, 7, 4605, 0x2), S_OK);
    EXPECT_EQ(camera().StandardProperty(kProcAmpSet, 7), 4605);
    LONG range[5] = {};
    EXPECT_EQ(camera().ControlRange(kProcAmpSet, 7, &range[0], &range[1], &range[2], &range[3], &range[4]),
              static_cast<HRESULT>(0x80070490u));
    EXPECT_EQ(camera().ControlGet(kProcAmpSet, 0, nullptr, &flags), E_POINTER);
}

TEST_F(SimCameraTest, ControlFaultsFailTheChosenCallOnly) {
    zmra::sim::Fault fault;
    fault.on = zmra::sim::Fault::On::ControlRange;
    // The fault is tied to property 1, so the query for property 0 passes and does not use up its
    // single shot. The first query for property 1 then fails and the second succeeds.
    fault.selector = 1;
    fault.result = E_FAIL;
    fault.times = 1;
    camera().InjectFault(fault);
    LONG range[5] = {};
    EXPECT_EQ(camera().ControlRange(kProcAmpSet, 0, &range[0], &range[1], &range[2], &range[3], &range[4]), S_OK);
    EXPECT_EQ(camera().ControlRange(kProcAmpSet, 1, &range[0], &range[1], &range[2], &range[3], &range[4]), E_FAIL);
    EXPECT_EQ(camera().ControlRange(kProcAmpSet, 1, &range[0], &range[1], &range[2], &range[3], &range[4]), S_OK);
    EXPECT_EQ(camera().Log()[1].result, E_FAIL);
    LONG value = 0, flags = 0;
    EXPECT_EQ(camera().ControlGet(kProcAmpSet, 1, &value, &flags), S_OK) << "a range fault fails no get";
}

#if defined(_WIN32)
// The two interfaces are objects of their own whose references the camera
// counts, and which lead back to the filter.
TEST_F(SimCameraTest, HandsOutTheSystemsControlInterfaces) {
    IAMVideoProcAmp *procAmp = nullptr;
    ASSERT_EQ(camera().QueryInterface(IID_IAMVideoProcAmp, reinterpret_cast<void **>(&procAmp)), S_OK);
    IAMCameraControl *control = nullptr;
    ASSERT_EQ(procAmp->QueryInterface(IID_IAMCameraControl, reinterpret_cast<void **>(&control)), S_OK);
    // One reference is the fixture's and one belongs to each interface. The second interface was
    // asked for through the first, so the way between them is covered as well.
    EXPECT_EQ(camera().RefCount(), 3u);
    EXPECT_NE(static_cast<void *>(procAmp), static_cast<void *>(control));
    LONG minimum = 0, maximum = 0, step = 0, defaultValue = 0, capabilities = 0;
    ASSERT_EQ(control->GetRange(CameraControl_Exposure, &minimum, &maximum, &step, &defaultValue, &capabilities),
              S_OK);
    EXPECT_EQ(minimum, -13);
    EXPECT_EQ(maximum, -1);
    EXPECT_EQ(defaultValue, -6);
    EXPECT_EQ(capabilities, CameraControl_Flags_Auto | CameraControl_Flags_Manual);
    ASSERT_EQ(procAmp->Set(VideoProcAmp_Brightness, 77, VideoProcAmp_Flags_Manual), S_OK);
    EXPECT_EQ(camera().StandardProperty(kProcAmpSet, 0), 77);
    IBaseFilter *filter = nullptr;
    ASSERT_EQ(control->QueryInterface(IID_IBaseFilter, reinterpret_cast<void **>(&filter)), S_OK);
    // Asking an interface object for the filter must lead to the camera itself, not to another
    // wrapper.
    EXPECT_EQ(filter, static_cast<IBaseFilter *>(&camera()));
    filter->Release();
    control->Release();
    procAmp->Release();
    EXPECT_EQ(camera().RefCount(), 1u);
}
#endif

// ---- References ----

TEST_F(SimCameraTest, QueryInterfaceCountsReferences) {
    const IID *offered[] = {&IID_IUnknown,   &IID_IPersist,   &IID_IMediaFilter,
                            &IID_IBaseFilter, &IID_IKsControl, &IID_IKsPropertySet};
    for (const IID *iid : offered) {
        void *object = nullptr;
        ASSERT_EQ(camera().QueryInterface(*iid, &object), S_OK);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(camera().RefCount(), 2u);
        // A COM interface begins with the IUnknown methods, so the untyped pointer can be released
        // without knowing which interface it is.
        static_cast<IUnknown *>(object)->Release();
        EXPECT_EQ(camera().RefCount(), 1u);
    }
    // The pointer starts as its own address, which is not null, so the null checked below must
    // have been stored by the failed query.
    void *object = &object;
    EXPECT_EQ(camera().QueryInterface(kUnknownIid, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    // With the third argument true the query hands out the object and a reference even though the
    // result is S_FALSE. That reference has to be released like any other.
    camera().OverrideInterface(IID_IKsPropertySet, S_FALSE, true);
    EXPECT_EQ(camera().QueryInterface(IID_IKsPropertySet, &object), S_FALSE);
    EXPECT_EQ(object, static_cast<IKsPropertySet *>(&camera()));
    EXPECT_EQ(camera().RefCount(), 2u);
    camera().Release();
    camera().OverrideInterface(IID_IKsControl, E_NOINTERFACE);
    EXPECT_EQ(camera().QueryInterface(IID_IKsControl, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    using K = TrafficEvent::Kind;
    int queries = 0, releases = 0;
    for (const TrafficEvent &event : camera().Log()) {
        queries += event.kind == K::QueryInterface;
        releases += event.kind == K::Release;
    }
    // Nine queries are six from the loop, one for the unknown interface and two for the overridden
    // ones. Seven of them handed out a reference, which matches the releases.
    EXPECT_EQ(queries, 9);
    EXPECT_EQ(releases, 7);
    EXPECT_TRUE(IsEqualGUID(camera().Log().back().iid, IID_IKsControl));
    EXPECT_EQ(camera().Log().back().result, E_NOINTERFACE);
}

}  // namespace

// A null text removes the variable. Otherwise any earlier value is overwritten, so that the cases
// in the loop below do not affect each other.
void SetLatencyVariable(const char *text) {
#ifdef _WIN32
    _putenv_s(zmra::sim::kLatencyVariable, text == nullptr ? "" : text);
#else
    if (text == nullptr) {
        unsetenv(zmra::sim::kLatencyVariable);
    } else {
        setenv(zmra::sim::kLatencyVariable, text, 1);
    }
#endif
}

// The latency knob takes whole microseconds up to a second; anything else
// leaves the camera at its own speed rather than guessing.
TEST(SimLatencyTest, ComesFromTheEnvironmentInWholeMicroseconds) {
    struct Case {
        const char *text;  // null: unset
        long microseconds;
    };
    // Accepted numbers run from 0 to 1000000 inclusive. The refused ones include a unit after the
    // digits, a leading blank, which the C number parsers would skip, and a number too large for a
    // 32-bit long.
    const Case cases[] = {{nullptr, 0}, {"", 0},        {"500", 500},   {"0", 0},      {"1000000", 1000000},
                          {"1000001", 0}, {"-5", 0},    {"5ms", 0},     {" 5", 0},     {"99999999999", 0}};
    for (const Case &c : cases) {
        SetLatencyVariable(c.text);
        EXPECT_EQ(zmra::sim::LatencyFromEnvironment().count(), c.microseconds) << (c.text ? c.text : "unset");
    }
    // The environment belongs to the whole process, so a variable left set could slow down cameras
    // in later tests.
    SetLatencyVariable(nullptr);
}
