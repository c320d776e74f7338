// The sensor's global gain and the controller's colour gains: the codes in
// both directions, the registers the camera sees for every selection, and
// each step's failure.
#include "controls/color_gain.h"
#include "controls/sensor_gain.h"
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/register_trace.h"
#include "support/sensor_routes.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"


using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

// ---- GainCode ----------------------------------------------------------------

struct GainCodeCase {
    const char *name;
    // Input of the encode tests and expected result of the decode tests. The two tables are not
    // mirror images: 2.0 encodes to 0x0F, which decodes to 1.9375.
    float gain;
    uint8_t code;
};

// GoogleTest finds this overload through the argument's namespace and uses it to show a parameter
// by its case name; without it a failure would print the raw bytes of the struct.
void PrintTo(const GainCodeCase &c, std::ostream *os) { *os << c.name; }

class GlobalGainEncodeTest : public ::testing::TestWithParam<GainCodeCase> {};

// In a code the low nibble counts sixteenths above 1 and each set bit of the high nibble doubles
// the result. For 3.0 one doubling leaves 1.5, so the fraction is 8 and the code 0x18. The
// fraction is rounded only after the doubling is chosen and stops at 15 instead of carrying into
// the next doubling.
TEST_P(GlobalGainEncodeTest, RoundsWithinTheChosenDoubling) {
    EXPECT_EQ(controls::CodeFromGain(GetParam().gain), GetParam().code);
}

// The rows worth tracing are the edges. 1.9 gives 0.9 * 16 = 14.4, hence 0x0E. 2.0 still counts as
// undoubled, so its fraction of 16 is held at 15 and the code is 0x0F. 31.5 is 16 * 1.96875, whose
// fraction of 15.5 would round to 16 and is held at 15 too, giving 0xFF. Zero, negative gains and
// NaN all give 0x00, the code of unity.
INSTANTIATE_TEST_SUITE_P(
    GlobalGain, GlobalGainEncodeTest,
    ::testing::Values(GainCodeCase{"BelowUnity", 0.5f, 0x00}, GainCodeCase{"Unity", 1.0f, 0x00},
                      GainCodeCase{"OneAndAHalf", 1.5f, 0x08},
                      GainCodeCase{"HalfStepRoundsUp", 1.03125f, 0x01},
                      GainCodeCase{"JustBelowHalfStep", 1.03f, 0x00},
                      GainCodeCase{"OnePointNine", 1.9f, 0x0E},
                      // Powers of two land one step below themselves.
                      GainCodeCase{"Two", 2.0f, 0x0F}, GainCodeCase{"Four", 4.0f, 0x1F},
                      GainCodeCase{"Eight", 8.0f, 0x3F}, GainCodeCase{"Sixteen", 16.0f, 0x7F},
                      GainCodeCase{"ThirtyTwo", 32.0f, 0xFF},
                      GainCodeCase{"JustAboveTwo", 2.01f, 0x10},
                      GainCodeCase{"TwoAndASixteenth", 2.0625f, 0x11},
                      GainCodeCase{"Three", 3.0f, 0x18}, GainCodeCase{"Seventeen", 17.0f, 0xF1},
                      GainCodeCase{"ThirtyOne", 31.0f, 0xFF},
                      GainCodeCase{"ThirtyOneAndAHalf", 31.5f, 0xFF},
                      // Beyond four doublings: the largest code, not a wrapped one.
                      GainCodeCase{"ThirtyThree", 33.0f, 0xFF}, GainCodeCase{"Huge", 1e30f, 0xFF},
                      GainCodeCase{"Infinity", kInf, 0xFF},
                      GainCodeCase{"Zero", 0.0f, 0x00}, GainCodeCase{"Negative", -2.0f, 0x00},
                      GainCodeCase{"NegativeInfinity", -kInf, 0x00},
                      GainCodeCase{"NotANumber", kNaN, 0x00}),
    CaseName());

class GlobalGainDecodeTest : public ::testing::TestWithParam<GainCodeCase> {};

// Exact float comparison works here because every expected gain is a sum of a few powers of two.
// Code 0x7F, for instance, has three doubling bits and fraction 15, so it is 8 * 1.9375 = 15.5.
TEST_P(GlobalGainDecodeTest, DoublesOncePerSetBit) {
    EXPECT_EQ(controls::GainFromCode(GetParam().code), GetParam().gain);
}

// The scattered codes 0x80, 0x28 and 0xA0 do not occur in the encode table, yet a sensor register
// may hold them. A decoder that looked for contiguous bits from the bottom would fail here: 0xA0
// has two bits set and must give 4.0.
INSTANTIATE_TEST_SUITE_P(
    GlobalGain, GlobalGainDecodeTest,
    ::testing::Values(GainCodeCase{"Zero", 1.0f, 0x00}, GainCodeCase{"HalfFraction", 1.5f, 0x08},
                      GainCodeCase{"LargestFraction", 1.9375f, 0x0F},
                      GainCodeCase{"OneDoubling", 3.0f, 0x18},
                      GainCodeCase{"ThreeDoublings", 15.5f, 0x7F},
                      GainCodeCase{"Largest", 31.0f, 0xFF},
                      // Where a doubling bit sits does not matter.
                      GainCodeCase{"TopBitAlone", 2.0f, 0x80}, GainCodeCase{"SecondBit", 3.0f, 0x28},
                      GainCodeCase{"TwoScatteredBits", 4.0f, 0xA0},
                      GainCodeCase{"FourDoublings", 17.0f, 0xF1}),
    CaseName());

// ---- Global gain on the camera ----------------------------------------------

class GlobalGainTest : public CameraTest {};

// Each route case ties a sensor type and a selection to the slave id and bus bits expected on the
// wire, and to the buses whose sensor should be reached.
class GlobalGainRouteTest : public GlobalGainTest, public ::testing::WithParamInterface<RouteCase> {};

// One gain call must become a single register write, even when both buses are selected: the
// selection travels in the bus bits, not as two writes.
TEST_P(GlobalGainRouteTest, SetWritesRegisterZeroOnTheSelectedSensors) {
    const RouteCase &c = GetParam();
    ASSERT_EQ(zMRAEAWB_SetSensorType(c.sensorType), ZMRA_OK);
    ASSERT_EQ(zMRAEAWB_SetGlobalGain(c.select, 3.0f), ZMRA_OK);
    EXPECT_THAT(Ops(Camera()), ElementsAre(SenW(0x00, 0x18)));
    EXPECT_THAT(SensorRoutes(Camera()), ElementsAre(Route{c.slaveId, c.busBits}));
    // 0x10 is what the register holds before the call, so a bus that was not selected must still
    // show it. The written 0x18 differs from it, which makes a write to the wrong bus visible.
    EXPECT_EQ(Camera().SensorRegister(0, c.slaveId, 0x00), c.firstBus ? 0x18 : 0x10);
    EXPECT_EQ(Camera().SensorRegister(1, c.slaveId, 0x00), c.secondBus ? 0x18 : 0x10);
    // A register write takes two requests, a set followed by a get, so one write accounts for
    // both.
    EXPECT_EQ(Requests().size(), 2u);
    ExpectBalanced();
}

// The two sensors hold different codes, so the returned gain tells which of them answered. When
// neither bus is selected the call still succeeds: the code read is 0x00, which decodes to 1.0.
TEST_P(GlobalGainRouteTest, GetReadsRegisterZeroOfTheSelectedSensor) {
    const RouteCase &c = GetParam();
    ASSERT_EQ(zMRAEAWB_SetSensorType(c.sensorType), ZMRA_OK);
    Camera().SetSensorRegister(0, c.slaveId, 0x00, 0x08);  // 1.5
    Camera().SetSensorRegister(1, c.slaveId, 0x00, 0x7F);  // 15.5
    // No code decodes to a negative gain, so a call that returned ZMRA_OK without storing its
    // result would be noticed.
    float gain = -1.0f;
    ASSERT_EQ(zMRAEAWB_GetGlobalGain(c.select, &gain), ZMRA_OK);
    // Both sensors at once answer from the first; with neither the bus reads 0.
    const uint16_t seen = c.firstBus ? 0x08 : c.secondBus ? 0x7F : 0x00;
    EXPECT_THAT(Ops(Camera()), ElementsAre(SenR(0x00, seen)));
    EXPECT_THAT(SensorRoutes(Camera()), ElementsAre(Route{c.slaveId, c.busBits}));
    EXPECT_EQ(gain, c.firstBus ? 1.5f : c.secondBus ? 15.5f : 1.0f);
    ExpectBalanced();
}

// The same route table drives both the set and the get test, so the two directions are held to
// identical addressing.
INSTANTIATE_TEST_SUITE_P(GlobalGain, GlobalGainRouteTest, ::testing::ValuesIn(kRoutes), CaseName());

// Too large a gain is not an error for the setter: it succeeds and writes 0xFF, the code for 31.0.
// Infinity is treated like 33.0, whereas NaN is refused as a bad argument.
TEST_F(GlobalGainTest, GainsBeyondTheCodeWriteTheLargestCode) {
    for (float gain : {33.0f, kInf}) {
        Camera().ClearLog();
        EXPECT_EQ(zMRAEAWB_SetGlobalGain(0, gain), ZMRA_OK) << gain;
        EXPECT_THAT(Ops(Camera()), ElementsAre(SenW(0x00, 0xFF))) << gain;
    }
}

// The sensor type setter accepts any number, so an unsupported one comes to light in the gain
// calls. They must refuse it before building a request, and the getter must leave the caller's
// value alone.
TEST_F(GlobalGainTest, UnsupportedSensorTypeIsRefusedWithoutTraffic) {
    for (int32_t type : {2, -1}) {
        ASSERT_EQ(zMRAEAWB_SetSensorType(type), ZMRA_OK);
        float gain = 7.0f;
        EXPECT_EQ(zMRAEAWB_GetGlobalGain(0, &gain), ZMRA_ERR_SENSOR_TYPE);
        EXPECT_EQ(gain, 7.0f);
        EXPECT_EQ(zMRAEAWB_SetGlobalGain(0, 2.0f), ZMRA_ERR_SENSOR_TYPE);
    }
    // The type is still -1 from the last pass of the loop. With no camera selected as well, the
    // answer stays ZMRA_ERR_SENSOR_TYPE, which fixes the order of the checks: the type first, then
    // the camera.
    SelectNothing();
    EXPECT_EQ(zMRAEAWB_SetGlobalGain(0, 2.0f), ZMRA_ERR_SENSOR_TYPE);
    EXPECT_THAT(Camera().Log(), IsEmpty());
}

// CodeFromGain would turn NaN into 0x00, so the setter has to reject it beforehand; otherwise a
// NaN would quietly set unity gain.
TEST_F(GlobalGainTest, BadArgumentsAreRefusedWithoutTraffic) {
    EXPECT_EQ(zMRAEAWB_GetGlobalGain(0, nullptr), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zMRAEAWB_SetGlobalGain(0, kNaN), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_THAT(Camera().Log(), IsEmpty());
}

TEST_F(GlobalGainTest, FailedTransferIsReported) {
    // Request 0 is the set of the pair, request 1 its get.
    for (int request : {0, 1}) {
        // Both the log and the faults are cleared before each call, so that the request count
        // covers that call alone and an earlier fault cannot hit it.
        Camera().ClearLog();
        Camera().ClearFaults();
        Camera().InjectFault(FaultAt(request));
        float gain = 7.0f;
        EXPECT_EQ(zMRAEAWB_GetGlobalGain(0, &gain), ZMRA_ERR_READ) << request;
        EXPECT_EQ(gain, 7.0f);
        // A failed set ends the transfer after one request; a failed get ends it after two. A
        // count of two for the first case would mean that the reply was asked for although the set
        // had failed.
        EXPECT_EQ(Requests().size(), static_cast<size_t>(request + 1));

        Camera().ClearLog();
        Camera().ClearFaults();
        Camera().InjectFault(FaultAt(request));
        // A write is reported as failed even when its set went through and the following get is
        // what failed, so ZMRA_ERR_WRITE does not prove that the register kept its old value.
        EXPECT_EQ(zMRAEAWB_SetGlobalGain(0, 3.0f), ZMRA_ERR_WRITE) << request;
        EXPECT_EQ(Requests().size(), static_cast<size_t>(request + 1));
    }
    ExpectBalanced();
}

// With a supported sensor type, a missing camera is answered like a failed transfer, with the read
// or the write code according to the call, and the getter's output stays untouched.
TEST_F(GlobalGainTest, NoCameraSelected) {
    SelectNothing();
    float gain = 7.0f;
    EXPECT_EQ(zMRAEAWB_GetGlobalGain(0, &gain), ZMRA_ERR_READ);
    EXPECT_EQ(gain, 7.0f);
    EXPECT_EQ(zMRAEAWB_SetGlobalGain(0, 2.0f), ZMRA_ERR_WRITE);
}

// ---- Colour-gain codes ---------------------------------------------------------

struct ColorCodeCase {
    const char *name;
    // As in the global gain cases, this is the input when encoding and the expected result when
    // decoding. The code is a plain count of sixty-fourths, with no doubling bits.
    float gain;
    uint8_t code;
};

void PrintTo(const ColorCodeCase &c, std::ostream *os) { *os << c.name; }

class ColorGainEncodeTest : public ::testing::TestWithParam<ColorCodeCase> {};

// The gain is multiplied by 64, rounded with halves going up, and held within 0 to 255. So 3/128
// becomes 1.5 and then 2, while 1.5 becomes exactly 96.
TEST_P(ColorGainEncodeTest, RoundsToTheNearestSixtyFourthAndClamps) {
    EXPECT_EQ(controls::CodeFromColorGain(GetParam().gain), GetParam().code);
}

// LastHalfStep needs the clamp after the rounding: 255.5 rounds to 256, which would wrap to 0 in
// one byte. Four is 256 even before rounding. NaN must be caught explicitly, as converting it to
// an integer is undefined behaviour; it gives 0.
INSTANTIATE_TEST_SUITE_P(
    ColorGain, ColorGainEncodeTest,
    ::testing::Values(ColorCodeCase{"Unity", 1.0f, 64}, ColorCodeCase{"OneAndAHalf", 1.5f, 96},
                      ColorCodeCase{"Two", 2.0f, 128},
                      ColorCodeCase{"HalfStepRoundsUp", 1.0f / 128, 1},
                      ColorCodeCase{"JustBelowHalfStep", 0.0078124f, 0},
                      ColorCodeCase{"ThreeHalfSteps", 3.0f / 128, 2},
                      ColorCodeCase{"Largest", 3.984375f, 255},
                      ColorCodeCase{"LastHalfStep", 255.5f / 64, 255},
                      // Beyond one byte: the largest code, not a wrapped one.
                      ColorCodeCase{"Four", 4.0f, 255}, ColorCodeCase{"Hundred", 100.0f, 255},
                      ColorCodeCase{"Infinity", kInf, 255}, ColorCodeCase{"Zero", 0.0f, 0},
                      ColorCodeCase{"SlightlyNegative", -0.01f, 0},
                      ColorCodeCase{"Negative", -3.0f, 0},
                      ColorCodeCase{"NegativeInfinity", -kInf, 0},
                      ColorCodeCase{"NotANumber", kNaN, 0}),
    CaseName());

class ColorGainDecodeTest : public ::testing::TestWithParam<ColorCodeCase> {};

// Division by 64 is exact in a float, so strict equality holds for every one-byte code. The
// largest, 255, gives 3.984375, and 0 is a true zero gain, unlike the global gain where code 0
// means 1.0.
TEST_P(ColorGainDecodeTest, IsTheCodeInSixtyFourths) {
    EXPECT_EQ(controls::ColorGainFromCode(GetParam().code), GetParam().gain);
}

INSTANTIATE_TEST_SUITE_P(ColorGain, ColorGainDecodeTest,
                         ::testing::Values(ColorCodeCase{"Zero", 0.0f, 0}, ColorCodeCase{"One", 0.015625f, 1},
                                           ColorCodeCase{"Unity", 1.0f, 64},
                                           ColorCodeCase{"OneAndAHalf", 1.5f, 96},
                                           ColorCodeCase{"Largest", 3.984375f, 255}),
                         CaseName());

// ---- Colour gains on the camera -------------------------------------------------

class ColorGainTest : public CameraTest {
protected:
    // Block 0 holds 1.0, 1.5, (register 2: 0xEE), 2.0; block 1 holds 0.5,
    // 0.25, (0xEE), 3.0.
    void LoadDistinctBlocks() {
        // Register 2 of each block gets 0xEE, a value no expected gain corresponds to: it would
        // decode to 3.71875. A getter that took its third gain from register 2 instead of register
        // 3 would therefore be caught.
        const std::pair<uint16_t, uint8_t> contents[] = {
            {0xF1CC, 0x40}, {0xF1CD, 0x60}, {0xF1CE, 0xEE}, {0xF1CF, 0x80},
            {0xF28C, 0x20}, {0xF28D, 0x10}, {0xF28E, 0xEE}, {0xF28F, 0xC0},
        };
        for (const auto &[address, value] : contents) Camera().SetControllerRegister(address, value);
    }
};

// (1.0, 1.5, 2.0) as written to one block.
const std::vector<Op> kBlock0Writes = {AsicW(0xF1CC, 64), AsicW(0xF1CD, 96), AsicW(0xF1CE, 96), AsicW(0xF1CF, 128)};
// Three gains fill four registers: the second gain goes into registers 1 and 2 alike, hence 96
// twice. The order of the entries matters, since the tests compare the writes in sequence.
const std::vector<Op> kBlock1Writes = {AsicW(0xF28C, 64), AsicW(0xF28D, 96), AsicW(0xF28E, 96), AsicW(0xF28F, 128)};

struct ColorSetCase {
    const char *name;
    int32_t select;
    // The flags spell out which blocks must be written. Selection 0 means the first block and 1
    // the second; every other value in the table, negative ones included, writes both.
    bool block0;
    bool block1;
};

void PrintTo(const ColorSetCase &c, std::ostream *os) { *os << c.name; }

class ColorGainSetTest : public ColorGainTest, public ::testing::WithParamInterface<ColorSetCase> {};

// The expected log is put together from the flags, block 0 ahead of block 1. Because the whole log
// is compared, a stray read or a write to an unselected block fails the test as well.
TEST_P(ColorGainSetTest, WritesTheBlocksTheSelectionNames) {
    const ColorSetCase &c = GetParam();
    ASSERT_EQ(zMRAEAWB_SetColorGain(c.select, 1.0f, 1.5f, 2.0f), ZMRA_OK);
    std::vector<Op> expected;
    if (c.block0) expected.insert(expected.end(), kBlock0Writes.begin(), kBlock0Writes.end());
    if (c.block1) expected.insert(expected.end(), kBlock1Writes.begin(), kBlock1Writes.end());
    EXPECT_THAT(Ops(Camera()), ElementsAreArray(expected));
    // Register 2 stands for its block here: it holds 96 if the block was written and otherwise the
    // 64 it had before the call.
    EXPECT_EQ(Camera().ControllerRegister(0xF1CE), c.block0 ? 96 : 64);
    EXPECT_EQ(Camera().ControllerRegister(0xF28E), c.block1 ? 96 : 64);
    ExpectBalanced();
}

// The whole selection is compared, not its low byte.
INSTANTIATE_TEST_SUITE_P(ColorGain, ColorGainSetTest,
                         ::testing::Values(ColorSetCase{"First", 0, true, false},
                                           ColorSetCase{"Second", 1, false, true},
                                           ColorSetCase{"Both", 2, true, true},
                                           ColorSetCase{"Three", 3, true, true},
                                           ColorSetCase{"Negative", -1, true, true},
                                           ColorSetCase{"LowByteZero", 0x100, true, true},
                                           ColorSetCase{"LowByteOne", 0x101, true, true}),
                         CaseName());

struct ColorGetCase {
    const char *name;
    int32_t select;
    // One flag is enough, as a read takes its gains from a single block: block 1 for selection 1,
    // block 0 for each other value in the table, including those for which the setter writes both.
    bool block1;
};

void PrintTo(const ColorGetCase &c, std::ostream *os) { *os << c.name; }

class ColorGainGetTest : public ColorGainTest, public ::testing::WithParamInterface<ColorGetCase> {};

// Register 2 is skipped because it repeats the second gain. The blocks hold different values, so
// the results confirm the block as well as the registers: 0x20, 0x10 and 0xC0 are 32, 16 and 192
// sixty-fourths, or 0.5, 0.25 and 3.0.
TEST_P(ColorGainGetTest, ReadsRegistersZeroOneAndThreeOfOneBlock) {
    const ColorGetCase &c = GetParam();
    LoadDistinctBlocks();
    float first = -1, second = -1, third = -1;
    ASSERT_EQ(zMRAEAWB_GetColorGain(c.select, &first, &second, &third), ZMRA_OK);
    if (c.block1) {
        EXPECT_THAT(Ops(Camera()), ElementsAre(AsicR(0xF28C, 0x20), AsicR(0xF28D, 0x10), AsicR(0xF28F, 0xC0)));
        EXPECT_EQ(first, 0.5f);
        EXPECT_EQ(second, 0.25f);
        EXPECT_EQ(third, 3.0f);
    } else {
        EXPECT_THAT(Ops(Camera()), ElementsAre(AsicR(0xF1CC, 0x40), AsicR(0xF1CD, 0x60), AsicR(0xF1CF, 0x80)));
        EXPECT_EQ(first, 1.0f);
        EXPECT_EQ(second, 1.5f);
        EXPECT_EQ(third, 2.0f);
    }
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(ColorGain, ColorGainGetTest,
                         ::testing::Values(ColorGetCase{"First", 0, false}, ColorGetCase{"Second", 1, true},
                                           ColorGetCase{"Both", 2, false}, ColorGetCase{"Three", 3, false},
                                           ColorGetCase{"Negative", -1, false},
                                           ColorGetCase{"LowByteOne", 0x101, false}),
                         CaseName());

// These gains are whole multiples of 1/64, so they survive the round trip exactly. Other gains
// would come back rounded, and comparing them for equality would fail.
TEST_F(ColorGainTest, WhatWasSetReadsBack) {
    ASSERT_EQ(zMRAEAWB_SetColorGain(0, 1.0f, 1.5f, 2.0f), ZMRA_OK);
    float first = 0, second = 0, third = 0;
    ASSERT_EQ(zMRAEAWB_GetColorGain(0, &first, &second, &third), ZMRA_OK);
    EXPECT_EQ(first, 1.0f);
    EXPECT_EQ(second, 1.5f);
    EXPECT_EQ(third, 2.0f);
}

// The clamp applies to each gain separately: -1.0 becomes 0, while 4.0, which would be 256, and
// infinity become 255. The call succeeds, and register 2 receives the clamped second gain too.
TEST_F(ColorGainTest, GainsOutsideOneByteAreClamped) {
    ASSERT_EQ(zMRAEAWB_SetColorGain(0, -1.0f, 4.0f, kInf), ZMRA_OK);
    EXPECT_THAT(Ops(Camera()), ElementsAre(AsicW(0xF1CC, 0), AsicW(0xF1CD, 255), AsicW(0xF1CE, 255), AsicW(0xF1CF, 255)));
}

TEST_F(ColorGainTest, SensorTypeDoesNotMatter) {
    ASSERT_EQ(zMRAEAWB_SetSensorType(7), ZMRA_OK);
    EXPECT_EQ(zMRAEAWB_SetColorGain(0, 1.0f, 1.5f, 2.0f), ZMRA_OK);
    float first = 0, second = 0, third = 0;
    EXPECT_EQ(zMRAEAWB_GetColorGain(0, &first, &second, &third), ZMRA_OK);
    // Four writes and three reads, so both calls reached the camera in full.
    EXPECT_EQ(Ops(Camera()).size(), 7u);
}

// Every argument is checked before the first transfer. A null in the last position must not let
// the earlier outputs be filled, and a NaN in the last gain must not leave the earlier registers
// already written.
TEST_F(ColorGainTest, BadArgumentsAreRefusedWithoutTraffic) {
    float a = 7, b = 7, c = 7;
    EXPECT_EQ(zMRAEAWB_GetColorGain(0, nullptr, &b, &c), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zMRAEAWB_GetColorGain(0, &a, nullptr, &c), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zMRAEAWB_GetColorGain(0, &a, &b, nullptr), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(b, 7.0f);
    EXPECT_EQ(c, 7.0f);
    EXPECT_EQ(zMRAEAWB_SetColorGain(2, kNaN, 1.0f, 1.0f), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zMRAEAWB_SetColorGain(2, 1.0f, kNaN, 1.0f), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_EQ(zMRAEAWB_SetColorGain(2, 1.0f, 1.0f, kNaN), ZMRA_ERR_BAD_ARGUMENT);
    EXPECT_THAT(Camera().Log(), IsEmpty());
}

TEST_F(ColorGainTest, NoCameraSelected) {
    SelectNothing();
    float a = 7, b = 7, c = 7;
    EXPECT_EQ(zMRAEAWB_GetColorGain(0, &a, &b, &c), ZMRA_ERR_READ);
    EXPECT_EQ(a, 7.0f);
    EXPECT_EQ(zMRAEAWB_SetColorGain(2, 1.0f, 1.0f, 1.0f), ZMRA_ERR_WRITE);
}

// ---- Colour-gain failures ------------------------------------------------------

struct ColorWriteFailureCase {
    const char *name;
    uint16_t address;
    // Tells which half of the write fails. On Set the register is not written; on Get the camera
    // has already taken the value and the reply is what goes wrong.
    sim::Direction direction;
    size_t writesTaken;  // blocks the camera took, in order
};

void PrintTo(const ColorWriteFailureCase &c, std::ostream *os) { *os << c.name; }

class ColorGainWriteFailureTest : public ColorGainTest,
                                  public ::testing::WithParamInterface<ColorWriteFailureCase> {};

// A write to both blocks is not undone on failure: the registers before the fault keep their new
// values and the later ones are left alone. If the set for 0xF1CE fails, two writes have landed;
// if its reply fails, three have, though the result is the same ZMRA_ERR_WRITE.
TEST_P(ColorGainWriteFailureTest, BothBlocksStopAtTheFailedWrite) {
    const ColorWriteFailureCase &c = GetParam();
    sim::Fault fault;
    fault.space = sim::Space::Controller;
    fault.address = c.address;
    fault.access = sim::Access::Write;
    fault.direction = c.direction;
    Camera().InjectFault(fault);
    EXPECT_EQ(zMRAEAWB_SetColorGain(2, 1.0f, 1.5f, 2.0f), ZMRA_ERR_WRITE);
    std::vector<Op> all = kBlock0Writes;
    all.insert(all.end(), kBlock1Writes.begin(), kBlock1Writes.end());
    // The eight writes of a full run are cut down to those that should have landed, so the log
    // shows both where the sequence stopped and that nothing was retried.
    EXPECT_THAT(Ops(Camera()), ElementsAreArray(all.begin(), all.begin() + c.writesTaken));
    // What was not reached keeps its value.
    for (size_t i = c.writesTaken; i < all.size(); ++i)
        EXPECT_EQ(Camera().ControllerRegister(all[i].address), 64) << std::hex << all[i].address;
    ExpectBalanced();
}

// The cases cover a stop at the very first register, inside block 0, at the change to block 1 and
// after the last set. In the last case all eight registers hold the new values although the call
// fails.
INSTANTIATE_TEST_SUITE_P(ColorGain, ColorGainWriteFailureTest,
                         ::testing::Values(ColorWriteFailureCase{"Block0Register0", 0xF1CC, sim::Direction::Set, 0},
                                           ColorWriteFailureCase{"Block0Register1", 0xF1CD, sim::Direction::Set, 1},
                                           ColorWriteFailureCase{"Block0Register2", 0xF1CE, sim::Direction::Set, 2},
                                           ColorWriteFailureCase{"Block0Register2Reply", 0xF1CE, sim::Direction::Get, 3},
                                           ColorWriteFailureCase{"Block0Register3", 0xF1CF, sim::Direction::Set, 3},
                                           ColorWriteFailureCase{"Block1Register0", 0xF28C, sim::Direction::Set, 4},
                                           ColorWriteFailureCase{"Block1Register3Reply", 0xF28F, sim::Direction::Get, 8}),
                         CaseName());

// A failing getter may leave its outputs partly filled. With the fault at 0xF1CD the first gain is
// already stored as 1.0, while the other two keep the 7 they started with. Callers therefore
// cannot treat the three values as a set unless the result is ZMRA_OK.
TEST_F(ColorGainTest, FailedReadKeepsTheGainsReadBeforeIt) {
    LoadDistinctBlocks();
    struct Case {
        uint16_t address;
        float first, second, third;
    };
    // Each output is stored as soon as its register has been read.
    const Case cases[] = {{0xF1CC, 7, 7, 7}, {0xF1CD, 1.0f, 7, 7}, {0xF1CF, 1.0f, 1.5f, 7}};
    for (const Case &c : cases) {
        Camera().ClearLog();
        Camera().ClearFaults();
        sim::Fault fault;
        fault.space = sim::Space::Controller;
        fault.address = c.address;
        fault.access = sim::Access::Read;
        Camera().InjectFault(fault);
        float first = 7, second = 7, third = 7;
        EXPECT_EQ(zMRAEAWB_GetColorGain(0, &first, &second, &third), ZMRA_ERR_READ) << std::hex << c.address;
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(second, c.second);
        EXPECT_EQ(third, c.third);
        // The fault hits the request that names the register, so the exchange must end there, with
        // a set as the last request in the log.
        EXPECT_EQ(Requests().back().IsSet(), true) << "no get follows the failed set";
    }
    ExpectBalanced();
}

}  // namespace
