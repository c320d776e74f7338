// The three accelerometer readings: the 10-bit two's-complement decoding,
// null pointers skipping their registers, and failures part-way through.
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/register_trace.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"

#include <optional>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Stores chosen bytes in a simulated camera's firmware registers, calls zMRAEAWB_GetAccMeterValue,
// and checks its result code, the integers it delivers and the register reads the camera saw.
// Three parameterized fixtures share one base: one varies the stored bytes, one the null pointers,
// one the failing register. Outputs start at this sentinel, which lies outside the 10-bit range of
// -512 to 511, so an output the call left alone can be told from a decoded one.
constexpr int32_t kUntouched = 0x7777;

class AccelerometerTest : public CameraTest {
protected:
    // Every reading's register pair holds the same two bytes.
    void StoreInEveryPair(uint8_t high, uint8_t low) {
        for (uint8_t reg : {0x80, 0x82, 0x84}) {
            Camera().SetFirmwareRegister(reg, high);
            Camera().SetFirmwareRegister(static_cast<uint8_t>(reg + 1), low);
        }
    }

    std::vector<uint16_t> FirmwareReads() { return ReadAddresses(Camera(), sim::Space::Firmware); }
};

// ---- Decoding ------------------------------------------------------------

struct DecodeCase {
    const char *name;
    uint8_t high, low;
    // The high byte gives the upper eight bits, the top two bits of the low byte the rest: 0x12,
    // 0x80 is 18 * 4 + 2 = 74, and 0x80, 0x40 is -128 * 4 + 1 = -511.
    int32_t reading;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DecodeCase.
void PrintTo(const DecodeCase &c, std::ostream *os) { *os << c.name; }

class AccelerometerDecodeTest : public AccelerometerTest,
                                public ::testing::WithParamInterface<DecodeCase> {};

// All three pairs hold the same bytes, so a reading taken from the wrong pair shows only in the
// order of reads checked here, not in its value.
TEST_P(AccelerometerDecodeTest, DecodesTenBitTwosComplement) {
    const DecodeCase &c = GetParam();
    StoreInEveryPair(c.high, c.low);
    int32_t first = kUntouched, second = kUntouched, third = kUntouched;
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(&first, &second, &third), ZMRA_OK);
    EXPECT_EQ(first, c.reading);
    EXPECT_EQ(second, c.reading);
    EXPECT_EQ(third, c.reading);
    EXPECT_THAT(FirmwareReads(), ElementsAre(0x80, 0x81, 0x82, 0x83, 0x84, 0x85));
    EXPECT_TRUE(Writes(Camera()).empty());
    ExpectBalanced();
}

// The firmware's replies carry the next register in their second byte, so
// a decoder that uses more than the low byte of the high register shows.
INSTANTIATE_TEST_SUITE_P(Readings, AccelerometerDecodeTest,
                         ::testing::Values(DecodeCase{"Max511", 0x7F, 0xC0, 511},
                                           DecodeCase{"MinMinus512", 0x80, 0x00, -512},
                                           DecodeCase{"Minus511", 0x80, 0x40, -511},
                                           DecodeCase{"Minus1", 0xFF, 0xC0, -1},
                                           DecodeCase{"Plus74", 0x12, 0x80, 74},
                                           DecodeCase{"LowBitsIgnored", 0x00, 0x3F, 0},
                                           DecodeCase{"Plus1", 0x00, 0x7F, 1}),
                         CaseName());

TEST_F(AccelerometerTest, ReadsThreeDifferentReadingsFromTheirOwnPairs) {
    // 12, -3 and 255, with noise in the low registers' unused bits.
    const uint8_t bytes[] = {0x03, 0x15, 0xFF, 0x55, 0x3F, 0xD5};
    // Even indexes are high bytes, odd ones low: 0xFF, 0x55 is -1 * 4 + 1 = -3, and 0x3F, 0xD5 is
    // 63 * 4 + 3 = 255.
    for (uint8_t i = 0; i < 6; ++i) Camera().SetFirmwareRegister(static_cast<uint8_t>(0x80 + i), bytes[i]);
    int32_t first = kUntouched, second = kUntouched, third = kUntouched;
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(&first, &second, &third), ZMRA_OK);
    EXPECT_EQ(first, 12);
    EXPECT_EQ(second, -3);
    EXPECT_EQ(third, 255);

    // Each register is one firmware read block on selector 3.
    auto requests = Requests();
    // Six registers at a set and a get each make 12. This has to abort the test on a mismatch,
    // since the loop reads requests[i + 1] and would run past the end of an odd-sized list.
    ASSERT_EQ(requests.size(), 12u);
    for (size_t i = 0; i < requests.size(); i += 2) {
        ExpectXuHeader(requests[i], 3, true, 64);
        ExpectXuHeader(requests[i + 1], 3, false, 64);
        // 0xA0 is the read flag 0x80 with the firmware flag 0x20. Two requests share a register,
        // hence i / 2: request 10 must name 0x85.
        EXPECT_THAT(Head(requests[i].payload, 2), ElementsAre(0xA0, 0x80 + i / 2));
        EXPECT_TRUE(ZeroFrom(requests[i].payload, 2));
    }
}

// ---- Null pointers -------------------------------------------------------

struct SkipCase {
    const char *name;
    bool first, second, third;  // which pointers are given
    std::vector<uint16_t> reads;
};

void PrintTo(const SkipCase &c, std::ostream *os) { *os << c.name; }

class AccelerometerSkipTest : public AccelerometerTest,
                              public ::testing::WithParamInterface<SkipCase> {};

TEST_P(AccelerometerSkipTest, ANullPointerSkipsItsRegisters) {
    const SkipCase &c = GetParam();
    int32_t first = kUntouched, second = kUntouched, third = kUntouched;
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(c.first ? &first : nullptr, c.second ? &second : nullptr,
                                        c.third ? &third : nullptr),
              ZMRA_OK);
    EXPECT_EQ(FirmwareReads(), c.reads);
    // A set and a get per register read, so SecondOnly makes 4 requests and None makes 0.
    EXPECT_EQ(Requests().size(), 2 * c.reads.size());
    // The camera's defaults: 12, -3, 255.
    EXPECT_EQ(first, c.first ? 12 : kUntouched);
    EXPECT_EQ(second, c.second ? -3 : kUntouched);
    EXPECT_EQ(third, c.third ? 255 : kUntouched);
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(
    Pointers, AccelerometerSkipTest,
    ::testing::Values(SkipCase{"None", false, false, false, {}},
                      SkipCase{"FirstAndThird", true, false, true, {0x80, 0x81, 0x84, 0x85}},
                      SkipCase{"SecondOnly", false, true, false, {0x82, 0x83}},
                      SkipCase{"ThirdOnly", false, false, true, {0x84, 0x85}},
                      SkipCase{"FirstAndSecond", true, true, false, {0x80, 0x81, 0x82, 0x83}}),
    CaseName());

// With no output to fill, the call must succeed without a device; the same selection with pointers
// given ends in ZMRA_ERR_READ.
TEST_F(AccelerometerTest, ThreeNullPointersNeedNoCamera) {
    SelectNothing();
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(nullptr, nullptr, nullptr), ZMRA_OK);
    EXPECT_TRUE(Camera().Log().empty());
}

// XuGetRegister hands back 0xFFFF when it has no device; neither that value nor a decoding of it
// may reach the caller's outputs.
TEST_F(AccelerometerTest, NoCameraSelectedWritesNothing) {
    SelectNothing();
    int32_t first = kUntouched, third = kUntouched;
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(&first, nullptr, &third), ZMRA_ERR_READ);
    EXPECT_EQ(first, kUntouched);
    EXPECT_EQ(third, kUntouched);
    EXPECT_TRUE(Camera().Log().empty());
}

// ---- A failure part-way through ------------------------------------------

struct FailureCase {
    const char *name;
    uint16_t failing;                       // the firmware register whose read fails
    std::optional<sim::Direction> request;  // its set or its get; unset: both
    int stored;                             // readings stored before the failure
    std::vector<uint16_t> reads;            // read blocks the camera took
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class AccelerometerFailureTest : public AccelerometerTest,
                                 public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AccelerometerFailureTest, EarlierReadingsStayStoredAndLaterOnesAreNotRead) {
    const FailureCase &c = GetParam();
    sim::Fault fault;
    fault.space = sim::Space::Firmware;
    fault.address = c.failing;
    fault.access = sim::Access::Read;
    fault.direction = c.request;
    Camera().InjectFault(fault);

    int32_t readings[3] = {kUntouched, kUntouched, kUntouched};
    EXPECT_EQ(zMRAEAWB_GetAccMeterValue(&readings[0], &readings[1], &readings[2]), ZMRA_ERR_READ);
    const int32_t defaults[3] = {12, -3, 255};
    // Each reading is stored before the next pair is read: with stored = 1 the first output holds
    // 12 and the other two keep the sentinel.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readings[i], i < c.stored ? defaults[i] : kUntouched) << "reading " << i;
    EXPECT_EQ(FirmwareReads(), c.reads);
    ExpectBalanced();
}

// The camera records a read once it takes the set. SecondLowSet therefore lists nothing for 0x83,
// while SecondLowGet lists it although its get failed. With the direction unset the set already
// fails, so the failing register is missing too. A reading needs both halves, so a failure at 0x83
// leaves one stored, not two.
INSTANTIATE_TEST_SUITE_P(
    Failures, AccelerometerFailureTest,
    ::testing::Values(
        FailureCase{"FirstHigh", 0x80, std::nullopt, 0, {}},
        FailureCase{"FirstLow", 0x81, std::nullopt, 0, {0x80}},
        FailureCase{"SecondHigh", 0x82, std::nullopt, 1, {0x80, 0x81}},
        FailureCase{"SecondLowSet", 0x83, sim::Direction::Set, 1, {0x80, 0x81, 0x82}},
        FailureCase{"SecondLowGet", 0x83, sim::Direction::Get, 1, {0x80, 0x81, 0x82, 0x83}},
        FailureCase{"ThirdLow", 0x85, std::nullopt, 2, {0x80, 0x81, 0x82, 0x83, 0x84}}),
    CaseName());

}  // namespace
