// Register transfers on the extension unit: the blocks the camera
// receives, the headers, the reply decoding and every failure path.
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/wire.h"
#include "xu/register_channels.h"
#include "xu/xu_transfer.h"

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAreArray;

namespace {

class XuTransferTest : public CameraTest {};

// ---- The blocks of the six channels ----------------------------------------

struct ChannelCase {
    const char *name;
    // Looked up with FindSensorModel. The model supplies the slave id in the block's second byte:
    // 0x60 for type 0 and 0x42 for type 1.
    int32_t sensorType;
    // Gets the selected device and the sensor model; the controller and firmware cases ignore the
    // model.
    std::function<HRESULT(IBaseFilter *, const xu::SensorModel *)> call;
    ULONG selector;
    std::vector<uint8_t> head;  // the block's leading bytes; the rest is zero
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// bytes of the struct.
void PrintTo(const ChannelCase &c, std::ostream *os) { *os << c.name; }

class ChannelBlockTest : public XuTransferTest, public ::testing::WithParamInterface<ChannelCase> {};

// A register access is a pair of requests on one selector: the first carries the command block,
// the second fetches the reply. Writes fetch a reply too, so both kinds of case expect exactly two
// requests of 64 bytes.
TEST_P(ChannelBlockTest, SendsBlockThenFetchesReplyOnSameSelector) {
    const ChannelCase &c = GetParam();
    ASSERT_GE(c.call(SelectedDevice(), xu::FindSensorModel(c.sensorType)), 0);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    ExpectXuHeader(requests[0], c.selector, true, 64);
    ExpectXuHeader(requests[1], c.selector, false, 64);
    EXPECT_THAT(Head(requests[0].payload, c.head.size()), ElementsAreArray(c.head));
    // Everything after the listed bytes must be zero, so a stray byte further along the block
    // fails the case as well.
    EXPECT_TRUE(ZeroFrom(requests[0].payload, c.head.size()));
    EXPECT_TRUE(ZeroFrom(requests[1].payload, 0)) << "the reply buffer is zeroed before the get";
    ExpectBalanced();
}

// Destination for the read cases. Their lambdas capture nothing, so it needs static storage; the
// value read is not examined.
uint16_t sink;

// These calls fix the mode and widths themselves, so the cases show what each one drops.
// WriteAsicReg sends a 16-bit address but only the low value byte, 0x1234 becoming 0x34; the
// firmware calls send only the low address byte, 0x1A2 becoming 0xA2. The last argument of the
// sensor calls selects the bus: 0, 1 and 2 add 0x10, 0x08 and 0x18 to the first byte, and 3 adds
// nothing.
INSTANTIATE_TEST_SUITE_P(
    Channels, ChannelBlockTest,
    ::testing::Values(
        ChannelCase{"AsicWrite", 0, [](IBaseFilter *d, auto) { return xu::WriteAsicReg(d, 0xF1F8, 0x0040); }, 3, {0x02, 0xF1, 0xF8, 0x40}},
        ChannelCase{"AsicWriteLowByteOnly", 0, [](IBaseFilter *d, auto) { return xu::WriteAsicReg(d, 0xF1F8, 0x1234); }, 3, {0x02, 0xF1, 0xF8, 0x34}},
        ChannelCase{"AsicRead", 0, [](IBaseFilter *d, auto) { return xu::ReadAsicReg(d, 0xF017, &sink); }, 3, {0x82, 0xF0, 0x17}},
        ChannelCase{"FwWrite", 0, [](IBaseFilter *d, auto) { return xu::WriteFwReg(d, 0xA0, 0x23); }, 3, {0x20, 0xA0, 0x23}},
        ChannelCase{"FwWriteDropsAddressHigh", 0, [](IBaseFilter *d, auto) { return xu::WriteFwReg(d, 0x1A2, 0x23); }, 3, {0x20, 0xA2, 0x23}},
        ChannelCase{"FwRead", 0, [](IBaseFilter *d, auto) { return xu::ReadFwReg(d, 0x80, &sink); }, 3, {0xA0, 0x80}},
        ChannelCase{"SensorWriteBothType1", 1, [](IBaseFilter *d, auto sensor) { return xu::WriteSensorReg(d, sensor, 0x10, 0x5A, 2); }, 2, {0x19, 0x42, 0x10, 0x5A}},
        ChannelCase{"SensorWriteFirstType0", 0, [](IBaseFilter *d, auto sensor) { return xu::WriteSensorReg(d, sensor, 0x02, 0x1FF, 0); }, 2, {0x11, 0x60, 0x02, 0xFF}},
        ChannelCase{"SensorReadFirst", 0, [](IBaseFilter *d, auto sensor) { return xu::ReadSensorReg(d, sensor, 0x00, &sink, 0); }, 2, {0x91, 0x60, 0x00}},
        ChannelCase{"SensorReadSecond", 0, [](IBaseFilter *d, auto sensor) { return xu::ReadSensorReg(d, sensor, 0x00, &sink, 1); }, 2, {0x89, 0x60, 0x00}},
        ChannelCase{"SensorReadNoBus", 0, [](IBaseFilter *d, auto sensor) { return xu::ReadSensorReg(d, sensor, 0x00, &sink, 3); }, 2, {0x81, 0x60, 0x00}}),
    CaseName());

// ---- Blocks of every mode and width ----------------------------------------

struct BlockCase {
    const char *name;
    xu::XuRequest request;
    bool write;
    uint16_t address;
    // Used by writes only; read cases leave it 0.
    uint16_t value;
    ULONG selector;
    std::vector<uint8_t> head;
};

void PrintTo(const BlockCase &c, std::ostream *os) { *os << c.name; }

// The arguments are integers that convert to one another, so a swapped pair still compiles. Req(2,
// 1, 0, 1, 0x42) means mode 2, bus 1, 8-bit address, 16-bit data, slave id 0x42.
xu::XuRequest Req(int32_t mode, uint32_t bus, int32_t addr16, int32_t data16, uint8_t slave) {
    xu::XuRequest r;
    r.mode = mode;
    r.busSelect = bus;
    r.addr16 = addr16;
    r.data16 = data16;
    r.slaveId = slave;
    return r;
}

class BlockTest : public XuTransferTest, public ::testing::WithParamInterface<BlockCase> {};

// Calls the general functions directly, so the mode and widths come from the case and not from a
// channel. Only the first request of the pair is compared, since it alone carries the command.
TEST_P(BlockTest, BlockBytes) {
    const BlockCase &c = GetParam();
    IBaseFilter *device = SelectedDevice();
    uint16_t value = 0;
    HRESULT hr = c.write ? xu::XuSetRegister(device, &c.request, c.address, c.value)
                         : xu::XuGetRegister(device, &c.request, c.address, &value);
    ASSERT_GE(hr, 0);
    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].id, c.selector);
    EXPECT_THAT(Head(requests[0].payload, c.head.size()), ElementsAreArray(c.head));
    EXPECT_TRUE(ZeroFrom(requests[0].payload, c.head.size()));
}

// The first byte is a sum of flags. Mode 2 starts from 0x01 and adds the bus bits, 0x02 for a
// 16-bit address and 0x04 for 16-bit data; a read adds 0x80. Mode2Addr16Data16 on bus 2 is thus
// 0x01 + 0x18 + 0x02 + 0x04 = 0x1F. The slave id, address and data follow, high byte first. Modes
// 0 and 1 send no slave id and one data byte even with data16 set, and mode 1 keeps an 8-bit
// address even with addr16 set.
INSTANTIATE_TEST_SUITE_P(
    Modes, BlockTest,
    ::testing::Values(
        BlockCase{"Mode0Addr8Write", Req(0, 0, 0, 0, 0), true, 0x1234, 0xABCD, 3, {0x00, 0x34, 0xCD}},
        BlockCase{"Mode0Addr8Read", Req(0, 0, 0, 0, 0), false, 0x1234, 0, 3, {0x80, 0x34}},
        BlockCase{"Mode0Data16WriteSendsLowByte", Req(0, 0, 1, 1, 0), true, 0xF1CC, 0xABCD, 3, {0x02, 0xF1, 0xCC, 0xCD}},
        BlockCase{"Mode1Addr16Ignored", Req(1, 0, 1, 1, 0), true, 0x12A0, 0xABCD, 3, {0x20, 0xA0, 0xCD}},
        BlockCase{"Mode1Read", Req(1, 0, 1, 0, 0), false, 0x12A2, 0, 3, {0xA0, 0xA2}},
        BlockCase{"Mode2Addr16Data8", Req(2, 0, 1, 0, 0x60), true, 0x3012, 0xAB, 2, {0x13, 0x60, 0x30, 0x12, 0xAB}},
        BlockCase{"Mode2Addr8Data16", Req(2, 1, 0, 1, 0x42), true, 0x3012, 0xABCD, 2, {0x0D, 0x42, 0x12, 0xAB, 0xCD}},
        BlockCase{"Mode2Addr16Data16", Req(2, 2, 1, 1, 0x60), true, 0x3012, 0xABCD, 2, {0x1F, 0x60, 0x30, 0x12, 0xAB, 0xCD}},
        BlockCase{"Mode2Addr16Read", Req(2, 0, 1, 0, 0x60), false, 0x3012, 0, 2, {0x93, 0x60, 0x30, 0x12}},
        BlockCase{"Mode2Addr8Data16Read", Req(2, 1, 0, 1, 0x42), false, 0x0012, 0, 2, {0x8D, 0x42, 0x12}},
        BlockCase{"Mode2UnknownBus", Req(2, 7, 0, 0, 0x60), true, 0x01, 0x02, 2, {0x01, 0x60, 0x01, 0x02}}),
    CaseName());

// ---- Reply decoding ------------------------------------------------------------

TEST_F(XuTransferTest, ReplyIsLowByteFirstAndAsWideAsTheRequest) {
    // The camera answers controller and firmware reads with the next
    // register in byte 2.
    Camera().SetControllerRegister(0xF017, 0x34);
    Camera().SetControllerRegister(0xF018, 0x12);
    Camera().SetFirmwareRegister(0x80, 0x34);
    Camera().SetFirmwareRegister(0x81, 0x12);
    uint16_t value = 0;
    // ReadAsicReg asks for 8 bits, so the 0x12 that the camera puts in the next reply byte must
    // not leak into the value.
    ASSERT_EQ(xu::ReadAsicReg(SelectedDevice(), 0xF017, &value), S_OK);
    EXPECT_EQ(value, 0x0034);
    // ReadFwReg takes both bytes, low one first: 0x34 + (0x12 << 8) = 0x1234.
    ASSERT_EQ(xu::ReadFwReg(SelectedDevice(), 0x80, &value), S_OK);
    EXPECT_EQ(value, 0x1234);
    // The same controller register as above, now with data16 set: the width in the request decides
    // whether the second reply byte counts.
    const xu::XuRequest wide = Req(0, 0, 1, 1, 0);
    ASSERT_EQ(xu::XuGetRegister(SelectedDevice(), &wide, 0xF017, &value), S_OK);
    EXPECT_EQ(value, 0x1234);

    // 0x60 is the slave id sent for sensor type 0, so the read below reaches this register.
    Camera().SetSensorRegister(0, 0x60, 0x00, 0x5A);
    ASSERT_EQ(xu::ReadSensorReg(SelectedDevice(), xu::FindSensorModel(0), 0x00, &value, 0), S_OK);
    EXPECT_EQ(value, 0x5A);
    ExpectBalanced();
}

// ---- Failures -------------------------------------------------------------------

TEST_F(XuTransferTest, RefusedRequestsSendNothingAndLeaveValue) {
    IBaseFilter *device = SelectedDevice();
    // Neither 0 nor 0xFFFF, the value a failed transfer stores, so a write of either to value
    // would show.
    uint16_t value = 0x1111;
    EXPECT_EQ(xu::XuGetRegister(device, nullptr, 0, &value), E_FAIL);
    EXPECT_EQ(xu::XuSetRegister(device, nullptr, 0, 0), E_FAIL);
    // Modes 0 to 2 exist; 3 and -1 are the nearest values outside that range.
    const xu::XuRequest badMode = Req(3, 0, 0, 0, 0);
    EXPECT_EQ(xu::XuGetRegister(device, &badMode, 0, &value), E_FAIL);
    EXPECT_EQ(xu::XuSetRegister(device, &badMode, 0, 0), E_FAIL);
    const xu::XuRequest negativeMode = Req(-1, 0, 0, 0, 0);
    EXPECT_EQ(xu::XuGetRegister(device, &negativeMode, 0, &value), E_FAIL);
    EXPECT_EQ(value, 0x1111);

    // Sensor type 2 has no sensor model, which the sensor channels refuse.
    const xu::SensorModel *unsupported = xu::FindSensorModel(2);
    EXPECT_EQ(xu::ReadSensorReg(device, unsupported, 0x00, &value, 0), E_FAIL);
    EXPECT_EQ(xu::WriteSensorReg(device, unsupported, 0x00, 1, 0), E_FAIL);
    EXPECT_EQ(value, 0x1111);
    // The whole log is empty, which also rules out an interface query: the refusal comes before
    // the device is touched.
    EXPECT_TRUE(Camera().Log().empty());
}

// Unlike a refused request, a read without a device does overwrite the caller's value, with
// 0xFFFF.
TEST_F(XuTransferTest, NoDeviceFailsAtOnceWithFailedReadValue) {
    SelectNothing();
    uint16_t value = 0;
    EXPECT_EQ(xu::ReadAsicReg(SelectedDevice(), 0xF017, &value), E_FAIL);
    EXPECT_EQ(value, 0xFFFF);
    // Cleared before each read, so that the 0xFFFF of the previous one cannot satisfy the next
    // check.
    value = 0;
    EXPECT_EQ(xu::ReadFwReg(SelectedDevice(), 0x80, &value), E_FAIL);
    EXPECT_EQ(value, 0xFFFF);
    value = 0;
    EXPECT_EQ(xu::ReadSensorReg(SelectedDevice(), xu::FindSensorModel(0), 0x00, &value, 0), E_FAIL);
    EXPECT_EQ(value, 0xFFFF);
    EXPECT_EQ(xu::WriteAsicReg(SelectedDevice(), 0xF017, 1), E_FAIL);
    EXPECT_EQ(xu::WriteFwReg(SelectedDevice(), 0x80, 1), E_FAIL);
    EXPECT_EQ(xu::WriteSensorReg(SelectedDevice(), xu::FindSensorModel(0), 0x00, 1, 0), E_FAIL);
    EXPECT_TRUE(Camera().Log().empty());
}

TEST_F(XuTransferTest, RefusedInterfaceEndsTransferWithItsResult) {
    // E_NOINTERFACE, the usual answer of QueryInterface for an interface an object does not have.
    constexpr HRESULT kRefused = static_cast<HRESULT>(0x80004002);
    Camera().OverrideInterface(IID_IKsControl, kRefused);
    uint16_t value = 0;
    EXPECT_EQ(xu::ReadAsicReg(SelectedDevice(), 0xF017, &value), kRefused);
    EXPECT_EQ(value, 0xFFFF);
    EXPECT_EQ(xu::WriteAsicReg(SelectedDevice(), 0xF017, 1), kRefused);
    // Requests() leaves out interface queries, which the log does record, so it is empty here
    // although the interface was asked for.
    EXPECT_TRUE(Requests().empty());
    ExpectBalanced();
}

struct FailureCase {
    const char *name;
    bool write;
    sim::Direction failing;  // which request of the pair fails
    // A failing set ends the transfer after one request; a failing get is itself the second.
    size_t requestsSent;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class TransferFailureTest : public XuTransferTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(TransferFailureTest, FailureIsPassedOnUnchanged) {
    const FailureCase &c = GetParam();
    // The HRESULT form of Win32 error 31, ERROR_GEN_FAILURE. Being different from E_FAIL, it shows
    // that the device's own result reaches the caller.
    constexpr HRESULT kDeviceGone = static_cast<HRESULT>(0x8007001F);
    sim::Fault fault;
    fault.direction = c.failing;
    fault.result = kDeviceGone;
    Camera().InjectFault(fault);
    uint16_t value = 0;
    const HRESULT hr = c.write ? xu::WriteAsicReg(SelectedDevice(), 0xF017, 0x12) : xu::ReadAsicReg(SelectedDevice(), 0xF017, &value);
    EXPECT_EQ(hr, kDeviceGone);
    // A write has no output value to check.
    if (!c.write) {
        EXPECT_EQ(value, 0xFFFF);
    }
    EXPECT_EQ(Requests().size(), c.requestsSent) << "nothing is sent again";
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Failures, TransferFailureTest,
                         ::testing::Values(FailureCase{"ReadSetFails", false, sim::Direction::Set, 1},
                                           FailureCase{"ReadGetFails", false, sim::Direction::Get, 2},
                                           FailureCase{"WriteSetFails", true, sim::Direction::Set, 1},
                                           FailureCase{"WriteGetFails", true, sim::Direction::Get, 2}),
                         CaseName());

// One read and one write must log two queries and two releases. An interface kept from one
// transfer to the next would lower the counts, and a query for anything but IKsControl fails
// inside the loop.
TEST_F(XuTransferTest, EachTransferTakesAndReleasesItsOwnInterface) {
    uint16_t value = 0;
    ASSERT_EQ(xu::ReadAsicReg(SelectedDevice(), 0xF017, &value), S_OK);
    ASSERT_EQ(xu::WriteFwReg(SelectedDevice(), 0xA0, 0), S_OK);
    int queries = 0, releases = 0;
    for (const auto &e : Camera().Log()) {
        if (e.kind == sim::TrafficEvent::Kind::QueryInterface) {
            EXPECT_TRUE(IsEqualGUID(e.iid, IID_IKsControl));
            ++queries;
        }
        if (e.kind == sim::TrafficEvent::Kind::Release) ++releases;
    }
    EXPECT_EQ(queries, 2);
    EXPECT_EQ(releases, 2);
    ExpectBalanced();
}

}  // namespace
