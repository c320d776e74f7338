// The AE and AWB switches and the firmware parameter windows.
#include "controls/param_window.h"
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Checks the four AE and AWB switches and controls::ReadFwParam by the register traffic a
// simulated camera logs. Both reach a parameter through a window of consecutive firmware
// registers: 0 goes to the first, the parameter number to the second, and the data starts at the
// third. A switch thus makes three writes, a parameter read two writes and then one read per byte.
// Failures are injected by request number, and each register transfer counts as two requests, a
// set and a get.
class SwitchTest : public CameraTest {};

struct SwitchCase {
    const char *name;
    // The calling convention is part of the pointer type and has to match the exports' own.
    int32_t(ZMRA_CALL *call)();
    uint8_t window;
    uint8_t param;
    uint8_t value;
};

void PrintTo(const SwitchCase &c, std::ostream *os) { *os << c.name; }

class SwitchWritesTest : public SwitchTest, public ::testing::WithParamInterface<SwitchCase> {};

TEST_P(SwitchWritesTest, SelectsThenWritesOneByte) {
    const SwitchCase &c = GetParam();
    EXPECT_EQ(c.call(), ZMRA_OK);
    EXPECT_THAT(Writes(Camera()),
                ElementsAre(Fw(c.window, 0), Fw(c.window + 1, c.param), Fw(c.window + 2, c.value)));
    EXPECT_THAT(Camera().FirmwareParameter(c.window, c.param), ElementsAre(c.value));
    // Only writes: the switch state is never read first.
    for (const auto &op : Camera().RegisterOps()) EXPECT_EQ(op.access, sim::Access::Write);
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Switches, SwitchWritesTest,
                         ::testing::Values(SwitchCase{"EnableAE", zMRAEAWB_EnableAE, 0xA0, 0x23, 1},
                                           SwitchCase{"DisableAE", zMRAEAWB_DisableAE, 0xA0, 0x23, 0},
                                           SwitchCase{"EnableAWB", zMRAEAWB_EnableAWB, 0xA8, 0x0C, 1},
                                           SwitchCase{"DisableAWB", zMRAEAWB_DisableAWB, 0xA8, 0x0C, 0}),
                         CaseName());

// No state is remembered between calls: the second one repeats all three writes although AE is
// already on.
TEST_F(SwitchTest, EnablingTwiceSendsTheSameWritesTwice) {
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_OK);
    EXPECT_THAT(Writes(Camera()), ElementsAre(Fw(0xA0, 0), Fw(0xA1, 0x23), Fw(0xA2, 1), Fw(0xA0, 0),
                                              Fw(0xA1, 0x23), Fw(0xA2, 1)));
}

// Each write is a set and a get; failing either ends the switch at once.
TEST_P(SwitchWritesTest, AFailedWriteStopsTheSwitch) {
    // Three writes of two requests each give indexes 0 to 5. The failing request is itself logged,
    // so a fault at 2, the set that carries the parameter number, must leave 3 entries. Clearing
    // the log and the old fault keeps the rounds apart.
    for (int request = 0; request < 6; ++request) {
        Camera().ClearLog();
        Camera().ClearFaults();
        sim::Fault fault;
        fault.requestIndex = request;
        Camera().InjectFault(fault);
        EXPECT_EQ(GetParam().call(), ZMRA_ERR_WRITE) << "request " << request;
        EXPECT_EQ(Requests().size(), static_cast<size_t>(request + 1)) << "request " << request;
    }
    ExpectBalanced();
}

TEST_F(SwitchTest, NoCameraSelectedAnswersWriteFailure) {
    SelectNothing();
    EXPECT_EQ(zMRAEAWB_EnableAE(), ZMRA_ERR_WRITE);
    EXPECT_EQ(zMRAEAWB_DisableAE(), ZMRA_ERR_WRITE);
    EXPECT_EQ(zMRAEAWB_EnableAWB(), ZMRA_ERR_WRITE);
    EXPECT_EQ(zMRAEAWB_DisableAWB(), ZMRA_ERR_WRITE);
    EXPECT_TRUE(Camera().Log().empty());
}

// ---- Reading parameters ------------------------------------------------------

struct ParamCase {
    const char *name;
    std::vector<uint8_t> bytes;
    int count;
    uint32_t expected;
};

void PrintTo(const ParamCase &c, std::ostream *os) { *os << c.name; }

class ReadParamTest : public CameraTest, public ::testing::WithParamInterface<ParamCase> {};

TEST_P(ReadParamTest, AssemblesBytesMostSignificantFirst) {
    const ParamCase &c = GetParam();
    Camera().SetFirmwareParameter(0xA0, 0x3B, c.bytes);
    uint32_t value = 0;
    ASSERT_EQ(controls::ReadFwParam(SelectedDevice(), 0xA0, 0x3B, c.count, &value), ZMRA_OK);
    EXPECT_EQ(value, c.expected);
    std::vector<uint16_t> reads;
    for (const auto &op : Camera().RegisterOps())
        if (op.access == sim::Access::Read) reads.push_back(op.address);
    std::vector<uint16_t> expectedReads;
    // Data byte i comes from 0xA2 + i, so a two-byte parameter is read from 0xA2 and 0xA3.
    for (int i = 0; i < c.count; ++i) expectedReads.push_back(static_cast<uint16_t>(0xA2 + i));
    EXPECT_EQ(reads, expectedReads);
    EXPECT_THAT(Writes(Camera()), ElementsAre(Fw(0xA0, 0), Fw(0xA1, 0x3B)));
}

// The first byte is the highest: 0x01, 0x2C ends as 1 * 256 + 44 = 300. TwoToThe24 shows the first
// of four bytes landing in the top eight bits.
INSTANTIATE_TEST_SUITE_P(Params, ReadParamTest,
                         ::testing::Values(ParamCase{"FourBytes300", {0x00, 0x00, 0x01, 0x2C}, 4, 300},
                                           ParamCase{"TwoBytes500", {0x01, 0xF4}, 2, 500},
                                           ParamCase{"TwoToThe24", {0x01, 0x00, 0x00, 0x00}, 4, 1u << 24},
                                           ParamCase{"AllOnes", {0xFF, 0xFF, 0xFF, 0xFF}, 4, 0xFFFFFFFFu}),
                         CaseName());

TEST_F(CameraTest, ReadParamFailuresDeliverNothing) {
    uint32_t value = 77;
    // The third data read fails: selection (4 requests) + two reads (4) + its set.
    sim::Fault thirdRead;
    thirdRead.requestIndex = 8;
    Camera().InjectFault(thirdRead);
    EXPECT_EQ(controls::ReadFwParam(SelectedDevice(), 0xA0, 0x3B, 4, &value), ZMRA_ERR_READ);
    // The two bytes already read must not come out as a partial value.
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(Requests().size(), 9u);

    Camera().ClearLog();
    Camera().ClearFaults();
    sim::Fault selection;
    // Requests 0 and 1 write the window's first register, so 2 is the set that names the
    // parameter. A failed selection is reported as a write error, although the caller asked for a
    // read.
    selection.requestIndex = 2;
    Camera().InjectFault(selection);
    EXPECT_EQ(controls::ReadFwParam(SelectedDevice(), 0xA0, 0x3B, 4, &value), ZMRA_ERR_WRITE);
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(Requests().size(), 3u);
}

}  // namespace
