// Exposure time: the conversions between milliseconds and lines, the second
// register pair, the traffic the camera sees for both sensor types and
// every sensor selection, and each step's failure.
#include "controls/exposure.h"
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/register_trace.h"
#include "support/sensor_routes.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"

#include <cmath>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// ---- Milliseconds to lines -------------------------------------------------

struct ToLinesCase {
    const char *name;
    // The table also feeds this with negatives, both infinities and NaN, so the conversion must
    // give a defined count for every float and not just for plausible exposure times.
    float milliseconds;
    // With lineLength this fixes the scale: clockRate / lineLength / 1000 is lines per
    // millisecond. It needs the full unsigned range, since one row sets the top bit.
    uint32_t clockRate;
    uint32_t lineLength;
    uint16_t lines;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of the struct. Without it a failing case would be reported as raw bytes, not by its name.
void PrintTo(const ToLinesCase &c, std::ostream *os) { *os << c.name; }

// Uses the plain TestWithParam base and no camera, because the conversion is a pure function of
// its arguments.
class ExposureToLinesTest : public ::testing::TestWithParam<ToLinesCase> {};

TEST_P(ExposureToLinesTest, RoundsToTheNearestLineAndClamps) {
    const ToLinesCase &c = GetParam();
    // The braces fill the timing by position, clock first. Both members come from uint32_t fields,
    // so swapping them would still compile and only the numbers would show it.
    EXPECT_EQ(controls::MillisecondsToLines(c.milliseconds, {c.clockRate, c.lineLength}), c.lines);
}

// The count is ms / 1000 * K / L + 0.5, truncated and held to 0..65535. For 2.5 ms with K = 1000
// and L = 1 that is 2.5 + 0.5 = 3. For 2731 ms it is 65544 lines, whose low 16 bits would be 8,
// hence the clamp. The last row gives about 32768.5 lines, which rounds to 32769.
INSTANTIATE_TEST_SUITE_P(
    Exposure, ExposureToLinesTest,
    ::testing::Values(
        // K = 24,000,000 and L = 1000: 24 lines per millisecond.
        ToLinesCase{"Twenty", 20.0f, 24000000, 1000, 480},  // 480.5 before truncation
        ToLinesCase{"TwentyPoint025", 20.025f, 24000000, 1000, 481},
        ToLinesCase{"NineteenPoint99RoundsUp", 19.99f, 24000000, 1000, 480},
        // 64.5 lines exactly, but ms / 1000 comes first and rounds down.
        ToLinesCase{"DividesByThousandFirst", 2.6875f, 24000000, 1000, 64},
        ToLinesCase{"DividesByThousandFirstAgain", 21.5625f, 24000000, 1000, 517},
        ToLinesCase{"HalfLineRoundsUp", 2.5f, 1000, 1, 3},
        ToLinesCase{"LargestCount", 2730.625f, 24000000, 1000, 65535},
        ToLinesCase{"JustPastLargestClamps", 2730.65f, 24000000, 1000, 65535},
        ToLinesCase{"WouldWrapClamps", 2731.0f, 24000000, 1000, 65535},
        ToLinesCase{"BeyondInt32Clamps", 1e30f, 24000000, 1000, 65535},
        ToLinesCase{"InfinityClamps", kInf, 24000000, 1000, 65535},
        ToLinesCase{"Zero", 0.0f, 24000000, 1000, 0},
        ToLinesCase{"NegativeClampsToZero", -5.0f, 24000000, 1000, 0},
        ToLinesCase{"NegativeInfinityClampsToZero", -kInf, 24000000, 1000, 0},
        ToLinesCase{"NotANumberGivesZero", kNaN, 24000000, 1000, 0},
        // K above 2^31 is unsigned, not negative.
        ToLinesCase{"ClockRateAboveInt32", 1000.0f, 0x80000000u, 65535, 32769}),
    CaseName());

// ---- Lines to milliseconds -------------------------------------------------

struct ToMsCase {
    const char *name;
    uint16_t lines;
    uint32_t clockRate;
    // Zero is allowed in this direction, because the line length is a factor here and not the
    // divisor.
    uint32_t lineLength;
    float milliseconds;
};

void PrintTo(const ToMsCase &c, std::ostream *os) { *os << c.name; }

class ExposureToMillisecondsTest : public ::testing::TestWithParam<ToMsCase> {};

// Compares with EXPECT_EQ, not a tolerance, so each literal must be the very float the conversion
// returns. Changing the order of its operations can alter the last bit and fail a row.
TEST_P(ExposureToMillisecondsTest, DividesTheExactProductByTheClock) {
    const ToMsCase &c = GetParam();
    EXPECT_EQ(controls::LinesToMilliseconds(c.lines, {c.clockRate, c.lineLength}), c.milliseconds);
}

// The result is lines * L * 1000 / K, for example 500 * 1000 * 1000 / 24,000,000 = 20.833334. In
// ProductBeyond32Bits, 65535 * 65535 = 4,294,836,225 still fits an unsigned 32-bit integer; the
// factor 1000 is what takes the product past it.
INSTANTIATE_TEST_SUITE_P(
    Exposure, ExposureToMillisecondsTest,
    ::testing::Values(ToMsCase{"FourEighty", 480, 24000000, 1000, 20.0f},
                      ToMsCase{"FiveHundred", 500, 24000000, 1000, 20.833334f},
                      ToMsCase{"LineLengthZero", 500, 24000000, 0, 0.0f},
                      ToMsCase{"ProductBeyond32Bits", 65535, 1, 65535, 4.29483622e12f},
                      ToMsCase{"LargestClock", 65535, 0xFFFFFFFFu, 65535, 999.969482f},
                      ToMsCase{"Third", 1, 3, 1, 333.333344f}),
    CaseName());

// ---- The second pair -------------------------------------------------------

struct SecondPairCase {
    const char *name;
    uint16_t lines;
    uint16_t base;    // S
    uint16_t margin;  // M
    uint16_t extra;   // D
    // Equals S + D while N is below that threshold, and N + M from there on, cut to 16 bits in
    // both cases.
    uint16_t frame;   // F
    // Zero below the threshold; otherwise F - (S + D), so it starts at M and not at 0 when N
    // reaches the threshold.
    uint16_t excess;  // E
};

void PrintTo(const SecondPairCase &c, std::ostream *os) { *os << c.name; }

class ExposureSecondPairTest : public ::testing::TestWithParam<SecondPairCase> {};

// Checks both values for every row, although a sensor type is sent just one of them: type 0 gets
// F, the other routed type gets E.
TEST_P(ExposureSecondPairTest, StaysAtTheBaseBelowTheThresholdAndFollowsFromIt) {
    const SecondPairCase &c = GetParam();
    const controls::SecondPairValues v = controls::SecondPairFor(c.lines, {c.base, c.margin, c.extra});
    EXPECT_EQ(v.frame, c.frame);
    EXPECT_EQ(v.excess, c.excess);
}

// With S = 600, M = 4 and D = 10 the threshold is 610. N = 609 gives F = 610 and E = 0; N = 610
// jumps to F = 614 and E = 4; N = 700 gives 704 and 94. In the last row F = 0xFFFF + 0x20 wraps to
// 0x001F, and E = 0x001F - 0x10 = 0x000F.
INSTANTIATE_TEST_SUITE_P(
    Exposure, ExposureSecondPairTest,
    ::testing::Values(SecondPairCase{"WellBelow", 480, 600, 4, 10, 610, 0},
                      SecondPairCase{"OneBelowThreshold", 609, 600, 4, 10, 610, 0},
                      SecondPairCase{"AtThreshold", 610, 600, 4, 10, 614, 4},
                      SecondPairCase{"Above", 700, 600, 4, 10, 704, 94},
                      SecondPairCase{"ZeroLinesBelow", 0, 600, 4, 10, 610, 0},
                      // With S and D both 0, no count is below the threshold.
                      SecondPairCase{"NoThreshold", 0, 0, 4, 0, 4, 4},
                      // N < S takes the first branch even where N - S would wrap past D.
                      SecondPairCase{"BelowBaseNotWrapped", 5, 0xFFF0, 0, 0x20, 0x0010, 0},
                      SecondPairCase{"SixteenBitArithmetic", 0xFFFF, 0x10, 0x20, 0, 0x001F, 0x000F}),
    CaseName());

// ---- What the camera sees --------------------------------------------------

std::vector<uint8_t> Be16(uint32_t v) { return {uint8_t(v >> 8), uint8_t(v)}; }
// Firmware parameters are stored high byte first: 24,000,000 is 0x016E3600, read back as 01, 6E,
// 36, 00.
std::vector<uint8_t> Be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }

class ExposureTest : public CameraTest {
protected:
    // Replaces the contents of one parameter, where param is the number the code under test writes
    // to 0xA1 to select it. Call it before the export whose reads should see the new bytes.
    void SetFirmware(uint8_t param, std::vector<uint8_t> bytes) {
        Camera().SetFirmwareParameter(0xA0, param, std::move(bytes));
    }
    // Drops the firmware traffic from the log, for tests that care just about what reached the
    // sensor. The log accumulates, so clear it first when a test makes several calls.
    std::vector<Op> SensorOps() { return OpsIn(Camera(), sim::Space::Sensor); }
};

// The firmware traffic of the default contents: K = 24,000,000, L = 1000,
// S = 600, M = 4, D = 10.
const std::vector<Op> kTimingReads = {
    FwW(0xA0, 0), FwW(0xA1, 0x3B), FwR(0xA2, 0x01), FwR(0xA3, 0x6E), FwR(0xA4, 0x36), FwR(0xA5, 0x00),
    FwW(0xA0, 0), FwW(0xA1, 0xE0), FwR(0xA2, 0x03), FwR(0xA3, 0xE8),
};
// Parameter 0x33 holds S = 0x0258 = 600. Parameter 0x37 packs two 16-bit values behind one
// selection: M = 4 in A2-A3 and D = 10 in A4-A5. Only setting an exposure needs these reads.
const std::vector<Op> kThresholdReads = {
    FwW(0xA0, 0), FwW(0xA1, 0x33), FwR(0xA2, 0x02), FwR(0xA3, 0x58),
    FwW(0xA0, 0), FwW(0xA1, 0x37), FwR(0xA2, 0x00), FwR(0xA3, 0x04), FwR(0xA4, 0x00), FwR(0xA5, 0x0A),
};

// Takes the first list by value, so the shared constants can be extended without being changed.
std::vector<Op> Concat(std::vector<Op> a, const std::vector<Op> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class ExposureRouteTest : public ExposureTest, public ::testing::WithParamInterface<RouteCase> {};

TEST_P(ExposureRouteTest, SetReadsFourParametersThenWritesBothPairsHighByteFirst) {
    const RouteCase &c = GetParam();
    ASSERT_EQ(zMRAEAWB_SetSensorType(c.sensorType), ZMRA_OK);
    // 29.17 ms is 700.08 lines: N = 700 = 0x02BC, F = 704 = 0x02C0, E = 94.
    ASSERT_EQ(zMRAEAWB_SetExposureTime(c.select, 29.17f), ZMRA_OK);

    // Both types get the exposure pair first, but the second pair differs: type 0 receives F =
    // 0x02C0, the other type E = 94 = 0x005E. The high byte is not at the lower address in every
    // pair, so the order of writes can't be derived from the register numbers.
    const std::vector<Op> sensorWrites =
        c.sensorType == 0
            ? std::vector<Op>{SenW(0x02, 0x02), SenW(0x01, 0xBC), SenW(0x23, 0x02), SenW(0x22, 0xC0)}
            : std::vector<Op>{SenW(0x0F, 0x02), SenW(0x10, 0xBC), SenW(0x2E, 0x00), SenW(0x2D, 0x5E)};
    EXPECT_THAT(Ops(Camera()), ElementsAreArray(Concat(Concat(kTimingReads, kThresholdReads), sensorWrites)));
    EXPECT_THAT(SensorRoutes(Camera()), ElementsAreArray(std::vector<Route>(4, {c.slaveId, c.busBits})));

    // The sensors that were addressed hold the new values; the others keep 480 lines.
    const uint16_t low = c.sensorType == 0 ? 0x01 : 0x10;
    // The low byte is enough to tell old from new: 480 is 0x01E0 and 700 is 0x02BC.
    EXPECT_EQ(Camera().SensorRegister(0, c.slaveId, low), c.firstBus ? 0xBC : 0xE0);
    EXPECT_EQ(Camera().SensorRegister(1, c.slaveId, low), c.secondBus ? 0xBC : 0xE0);
    // 24 transfers of two requests each: 10 for the timing, 10 for the threshold parameters and 4
    // sensor writes.
    EXPECT_EQ(Requests().size(), 48u);
    ExpectBalanced();
}

TEST_P(ExposureRouteTest, GetReadsClockAndLineLengthThenTheExposurePair) {
    const RouteCase &c = GetParam();
    ASSERT_EQ(zMRAEAWB_SetSensorType(c.sensorType), ZMRA_OK);
    const uint16_t high = c.sensorType == 0 ? 0x02 : 0x0F;
    const uint16_t low = c.sensorType == 0 ? 0x01 : 0x10;
    // 480 lines on the first sensor, 500 (0x01F4) on the second.
    Camera().SetSensorRegister(1, c.slaveId, low, 0xF4);
    // Starts at -1 because 0 is a valid answer here, expected when the route reaches neither
    // sensor.
    float ms = -1.0f;
    ASSERT_EQ(zMRAEAWB_GetExposureTime(c.select, &ms), ZMRA_OK);

    // Both sensors at once answer from the first; with neither the bus reads 0.
    const uint16_t highSeen = (c.firstBus || c.secondBus) ? 0x01 : 0x00;
    // Both sensors hold 0x01 in the high byte, so the low byte alone shows which one answered.
    const uint16_t lowSeen = c.firstBus ? 0xE0 : c.secondBus ? 0xF4 : 0x00;
    EXPECT_THAT(Ops(Camera()), ElementsAreArray(Concat(kTimingReads, {SenR(high, highSeen), SenR(low, lowSeen)})));
    EXPECT_THAT(SensorRoutes(Camera()), ElementsAre(Route{c.slaveId, c.busBits}, Route{c.slaveId, c.busBits}));
    EXPECT_EQ(ms, c.firstBus ? 20.0f : c.secondBus ? 20.833334f : 0.0f);
    EXPECT_EQ(Requests().size(), 24u);
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Exposure, ExposureRouteTest, ::testing::ValuesIn(kRoutes),
                         CaseName());

// Infinity is accepted and clamped like any overlong time, while NaN is refused elsewhere. 65535 +
// 4 leaves F = 0x0003, and zero lines give F = 610 = 0x0262.
TEST_F(ExposureTest, SetWritesTheClampedCountAndItsSecondPair) {
    struct Case {
        float milliseconds;
        std::vector<Op> writes;
    };
    // Far too long: 65535 lines, not the low 16 bits of the count; F then
    // is 65535 + 4 in 16 bits. Negative: 0 lines, below the threshold.
    const Case cases[] = {
        {1e9f, {SenW(0x02, 0xFF), SenW(0x01, 0xFF), SenW(0x23, 0x00), SenW(0x22, 0x03)}},
        {kInf, {SenW(0x02, 0xFF), SenW(0x01, 0xFF), SenW(0x23, 0x00), SenW(0x22, 0x03)}},
        {-3.0f, {SenW(0x02, 0x00), SenW(0x01, 0x00), SenW(0x23, 0x02), SenW(0x22, 0x62)}},
        {0.0f, {SenW(0x02, 0x00), SenW(0x01, 0x00), SenW(0x23, 0x02), SenW(0x22, 0x62)}},
    };
    for (const Case &c : cases) {
        Camera().ClearLog();
        EXPECT_EQ(zMRAEAWB_SetExposureTime(0, c.milliseconds), ZMRA_OK) << c.milliseconds;
        EXPECT_THAT(SensorOps(), ElementsAreArray(c.writes)) << c.milliseconds;
    }
}

TEST_F(ExposureTest, EveryCallReadsTheTimingAgain) {
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_OK);
    EXPECT_EQ(Camera().SensorRegister(0, 0x60, 0x01), 0xE0);  // 480 lines
    // Doubling the clock between two equal calls doubles the count from 480 to 960. A clock rate
    // cached by the first call would leave the register at 480 lines.
    SetFirmware(0x3B, Be32(48000000));
    ASSERT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_OK);
    EXPECT_EQ(Camera().SensorRegister(0, 0x60, 0x02), 0x03);  // 960 = 0x03C0 lines
    EXPECT_EQ(Camera().SensorRegister(0, 0x60, 0x01), 0xC0);
    float ms = 0;
    SetFirmware(0xE0, Be16(500));
    ASSERT_EQ(zMRAEAWB_GetExposureTime(0, &ms), ZMRA_OK);
    EXPECT_EQ(ms, 10.0f);  // 960 lines of 500 counts at 48 MHz
}

// ---- Refusals ----------------------------------------------------------------

TEST_F(ExposureTest, ZeroClockIsRefusedBeforeTheLineLengthIsSelected) {
    // The clock is the divisor when lines become milliseconds. Set refuses zero as well, though
    // its own formula only multiplies by the clock, so both exports share one expected trace.
    SetFirmware(0x3B, {0, 0, 0, 0});
    float ms = 7.0f;
    const std::vector<Op> clockOnly = {FwW(0xA0, 0), FwW(0xA1, 0x3B), FwR(0xA2, 0), FwR(0xA3, 0),
                                       FwR(0xA4, 0), FwR(0xA5, 0)};
    EXPECT_EQ(zMRAEAWB_GetExposureTime(0, &ms), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_THAT(Ops(Camera()), ElementsAreArray(clockOnly));
    EXPECT_EQ(ms, 7.0f);
    Camera().ClearLog();
    EXPECT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_THAT(Ops(Camera()), ElementsAreArray(clockOnly));
}

TEST_F(ExposureTest, ZeroLineLengthSetReadsEverythingAndWritesNoSensor) {
    SetFirmware(0xE0, {0, 0});
    EXPECT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_ERR_BAD_ARGUMENT);
    // All four parameters are read before the refusal, unlike a zero clock, which ends the call
    // after its six operations.
    EXPECT_EQ(OpsIn(Camera(), sim::Space::Firmware).size(), 20u);
    EXPECT_THAT(SensorOps(), IsEmpty());
    // Reading is still defined: 0 ms.
    float ms = -1.0f;
    EXPECT_EQ(zMRAEAWB_GetExposureTime(0, &ms), ZMRA_OK);
    EXPECT_EQ(ms, 0.0f);
}

TEST_F(ExposureTest, UnsupportedSensorTypeIsRefusedAfterTheFirmwareReads) {
    for (int32_t type : {2, -1, 7}) {
        // The setter accepts any number; an unsupported type shows up only when an exposure call
        // has to choose the sensor registers.
        ASSERT_EQ(zMRAEAWB_SetSensorType(type), ZMRA_OK);
        Camera().ClearLog();
        float ms = 7.0f;
        EXPECT_EQ(zMRAEAWB_GetExposureTime(0, &ms), ZMRA_ERR_BAD_ARGUMENT) << type;
        EXPECT_THAT(Ops(Camera()), ElementsAreArray(kTimingReads)) << type;
        EXPECT_EQ(ms, 7.0f);
        Camera().ClearLog();
        EXPECT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_ERR_BAD_ARGUMENT) << type;
        EXPECT_THAT(Ops(Camera()), ElementsAreArray(Concat(kTimingReads, kThresholdReads))) << type;
    }
}

TEST_F(ExposureTest, BadArgumentsAreRefusedWithoutTraffic) {
    EXPECT_EQ(zMRAEAWB_GetExposureTime(0, nullptr), ZMRA_ERR_BAD_ARGUMENT);
    // The conversion itself would turn NaN into 0 lines, so this check in the export is what keeps
    // a NaN from being written as the shortest exposure.
    EXPECT_EQ(zMRAEAWB_SetExposureTime(0, kNaN), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zMRAEAWB_SetExposureTime(0, -kNaN), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_THAT(Camera().Log(), IsEmpty());
}

TEST_F(ExposureTest, NoCameraSelectedFailsTheFirstWrite) {
    SelectNothing();
    float ms = 7.0f;
    // Even the getter reports a write error, since its first step is the write that selects a
    // firmware parameter.
    EXPECT_EQ(zMRAEAWB_GetExposureTime(0, &ms), ZMRA_ERR_WRITE);
    EXPECT_EQ(ms, 7.0f);
    EXPECT_EQ(zMRAEAWB_SetExposureTime(0, 20.0f), ZMRA_ERR_WRITE);
    EXPECT_THAT(Camera().Log(), IsEmpty());
}

// ---- A failure at each step ------------------------------------------------
//
// Each transfer is a set (request 2t) and a get (2t + 1). Set's transfers:
//   0-5 parameter 0x3B (select A0, A1; data A2-A5), 6-9 0xE0, 10-13 0x33,
//   14-19 0x37, 20-23 the sensor writes. Get's: 0-5 0x3B, 6-9 0xE0,
//   10-11 the sensor reads.

struct FailureCase {
    const char *name;
    // Zero-based index into the requests of one call. Request 43 is 2 * 21 + 1, the get of
    // transfer 21, which is the low exposure byte.
    int request;
    int32_t result;
    // A failed set is not counted and a failed get is: request 44 leaves 2 writes taken, request
    // 47 leaves 4. The getter's suite does not read this field and fills in 0.
    size_t sensorWritesTaken;  // sensor blocks the camera took before the call ended
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class ExposureSetFailureTest : public ExposureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExposureSetFailureTest, StopsAtTheFailedStep) {
    const FailureCase &c = GetParam();
    Camera().InjectFault(FaultAt(c.request));
    // 29.17 ms: exposure 0x02BC, F = 0x02C0, all four bytes differ from the defaults.
    EXPECT_EQ(zMRAEAWB_SetExposureTime(0, 29.17f), c.result);
    // The failing request is itself logged, hence the + 1; any retry or clean-up transfer would
    // make the count larger.
    EXPECT_EQ(Requests().size(), static_cast<size_t>(c.request + 1));
    const std::vector<Op> all = {SenW(0x02, 0x02), SenW(0x01, 0xBC), SenW(0x23, 0x02), SenW(0x22, 0xC0)};
    EXPECT_THAT(SensorOps(), ElementsAreArray(all.begin(), all.begin() + c.sensorWritesTaken));
    // Nothing is undone: the later registers keep their old values.
    const uint16_t registers[] = {0x02, 0x01, 0x23, 0x22};
    // The starting contents of the same registers: 0x01E0 is 480 lines and 0x0262 is F = 610.
    const uint16_t before[] = {0x01, 0xE0, 0x02, 0x62};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(Camera().SensorRegister(0, 0x60, registers[i]), i < c.sensorWritesTaken ? all[i].value : before[i])
            << "register " << registers[i];
    ExpectBalanced();
}

// The error code follows the step and not the half of the transfer that failed: selecting a
// parameter or writing a sensor register gives the write error even when its get fails, and
// fetching a data byte gives the read error even when its set fails.
INSTANTIATE_TEST_SUITE_P(
    Exposure, ExposureSetFailureTest,
    ::testing::Values(FailureCase{"SelectClockRate", 2, ZMRA_ERR_WRITE, 0},
                      FailureCase{"ClockRateFirstByte", 5, ZMRA_ERR_READ, 0},
                      FailureCase{"SelectLineLength", 13, ZMRA_ERR_WRITE, 0},
                      FailureCase{"LineLengthSecondByte", 18, ZMRA_ERR_READ, 0},
                      FailureCase{"SelectBaseLines", 22, ZMRA_ERR_WRITE, 0},
                      FailureCase{"BaseLinesData", 25, ZMRA_ERR_READ, 0},
                      FailureCase{"SelectMargins", 31, ZMRA_ERR_WRITE, 0},
                      FailureCase{"MarginsLastByte", 38, ZMRA_ERR_READ, 0},
                      FailureCase{"ExposureHighSet", 40, ZMRA_ERR_WRITE, 0},
                      // A failed get comes after the camera took the block.
                      FailureCase{"ExposureLowGet", 43, ZMRA_ERR_WRITE, 2},
                      FailureCase{"SecondHighSet", 44, ZMRA_ERR_WRITE, 2},
                      FailureCase{"SecondLowSet", 46, ZMRA_ERR_WRITE, 3},
                      FailureCase{"SecondLowGet", 47, ZMRA_ERR_WRITE, 4}),
    CaseName());

class ExposureGetFailureTest : public ExposureTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(ExposureGetFailureTest, StopsAtTheFailedStepAndLeavesTheOutput) {
    const FailureCase &c = GetParam();
    Camera().InjectFault(FaultAt(c.request));
    float ms = 7.0f;
    EXPECT_EQ(zMRAEAWB_GetExposureTime(0, &ms), c.result);
    // Holds even for request 23, the last of the sequence, so the output may be stored only after
    // every read has succeeded.
    EXPECT_EQ(ms, 7.0f);
    EXPECT_EQ(Requests().size(), static_cast<size_t>(c.request + 1));
    ExpectBalanced();
}

// Requests 0 and 14 hit parameter selections and give the write error; the other rows hit firmware
// data or sensor reads and give the read error. Request 11 is the get of transfer 5, the last
// clock byte.
INSTANTIATE_TEST_SUITE_P(
    Exposure, ExposureGetFailureTest,
    ::testing::Values(FailureCase{"SelectClockRate", 0, ZMRA_ERR_WRITE, 0},
                      FailureCase{"ClockRateLastByte", 11, ZMRA_ERR_READ, 0},
                      FailureCase{"SelectLineLength", 14, ZMRA_ERR_WRITE, 0},
                      FailureCase{"LineLengthFirstByte", 17, ZMRA_ERR_READ, 0},
                      FailureCase{"ExposureHigh", 20, ZMRA_ERR_READ, 0},
                      FailureCase{"ExposureLow", 23, ZMRA_ERR_READ, 0}),
    CaseName());

}  // namespace
