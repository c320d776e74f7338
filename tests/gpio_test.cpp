// The two GPIO pins: argument checks before any traffic, the register of
// each pin, the byte stored after a failed read, and the low byte written.
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/register_trace.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"

#include <climits>
#include <functional>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

class GpioTest : public CameraTest {};

// ---- Reading a pin -------------------------------------------------------

struct ReadCase {
    const char *name;
    int32_t pin;
    uint16_t reg;
    // Written out by hand rather than computed from the register number, so that the byte order is
    // checked independently: 0xF017 must travel as 0xF0, then 0x17.
    uint8_t regHigh, regLow;  // the register address as it goes on the wire
    uint8_t held;             // what the camera's register holds
};

void PrintTo(const ReadCase &c, std::ostream *os) { *os << c.name; }

class GpioReadTest : public GpioTest, public ::testing::WithParamInterface<ReadCase> {};

// Reading is a set that names the register followed by a get that fetches the reply. The test
// checks both ends: the byte handed to the caller and the exact payload the camera received.
TEST_P(GpioReadTest, ReadsThePinRegisterAndStoresItsByte) {
    const ReadCase &c = GetParam();
    Camera().SetControllerRegister(c.reg, c.held);
    // The register after the pin's is 0xFF; a reader that keeps the reply's
    // second byte would see it.
    Camera().SetControllerRegister(static_cast<uint16_t>(c.reg + 1), 0xFF);
    // Differs from every byte the cases let the register hold, so a value that was not stored
    // cannot pass for a correct read.
    uint8_t value = 0x77;
    EXPECT_EQ(zMRAEAWB_GetGPIOValue(c.pin, &value), ZMRA_OK);
    EXPECT_EQ(value, c.held);

    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    ExpectXuHeader(requests[0], 3, true, 64);
    ExpectXuHeader(requests[1], 3, false, 64);
    EXPECT_THAT(Head(requests[0].payload, 3), ElementsAre(0x82, c.regHigh, c.regLow));
    // Past the three command bytes the payload must be zero, so that no leftover memory is sent to
    // the camera.
    EXPECT_TRUE(ZeroFrom(requests[0].payload, 3));
    EXPECT_TRUE(Writes(Camera()).empty());
    ExpectBalanced();
}

// Pin1Zero makes sure that a register holding 0 is reported as a successful read of 0 and not
// taken for a missing answer.
INSTANTIATE_TEST_SUITE_P(Pins, GpioReadTest,
                         ::testing::Values(ReadCase{"Pin1", 1, 0xF017, 0xF0, 0x17, 0x5C},
                                           ReadCase{"Pin2", 2, 0xF019, 0xF0, 0x19, 0xA3},
                                           ReadCase{"Pin1Zero", 1, 0xF017, 0xF0, 0x17, 0x00}),
                         CaseName());

// ---- Writing a pin -------------------------------------------------------

struct WriteCase {
    const char *name;
    int32_t pin;
    // Wider than the register on purpose: the setter takes a 32-bit value, and its upper bits must
    // be dropped without an error.
    int32_t value;
    uint16_t reg;
    uint8_t regHigh, regLow;
    uint8_t sent;  // the byte that reaches the register
};

void PrintTo(const WriteCase &c, std::ostream *os) { *os << c.name; }

class GpioWriteTest : public GpioTest, public ::testing::WithParamInterface<WriteCase> {};

// The value is cut to its low byte, not clamped or refused: 0x1A5 is sent as 0xA5, 0x7F00 as 0x00,
// and -2 as 0xFE. The first payload byte is 0x02 here where a read sends 0x82, and the data byte
// follows the address.
TEST_P(GpioWriteTest, WritesOnlyTheLowByteToThePinRegister) {
    const WriteCase &c = GetParam();
    EXPECT_EQ(zMRAEAWB_SetGPIOValue(c.pin, c.value), ZMRA_OK);

    auto requests = Requests();
    ASSERT_EQ(requests.size(), 2u);
    ExpectXuHeader(requests[0], 3, true, 64);
    ExpectXuHeader(requests[1], 3, false, 64);
    EXPECT_THAT(Head(requests[0].payload, 4), ElementsAre(0x02, c.regHigh, c.regLow, c.sent));
    EXPECT_TRUE(ZeroFrom(requests[0].payload, 4));
    EXPECT_THAT(Writes(Camera()), ElementsAre(Asic(c.reg, c.sent)));
    EXPECT_EQ(Camera().ControllerRegister(c.reg), c.sent);
    // Nothing is read first.
    EXPECT_TRUE(ReadAddresses(Camera(), sim::Space::Controller).empty());
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(
    Pins, GpioWriteTest,
    ::testing::Values(WriteCase{"Pin1", 1, 0x5A, 0xF017, 0xF0, 0x17, 0x5A},
                      WriteCase{"Pin2HighBitsDropped", 2, 0x1A5, 0xF019, 0xF0, 0x19, 0xA5},
                      WriteCase{"Pin1OnlyHighBits", 1, 0x7F00, 0xF017, 0xF0, 0x17, 0x00},
                      WriteCase{"Pin2Negative", 2, -2, 0xF019, 0xF0, 0x19, 0xFE}),
    CaseName());

// ---- Refused arguments ---------------------------------------------------

struct RefusedCase {
    const char *name;
    // Wrapping the calls lets the getter and the setter share one test. The getter cases with a
    // bad pin pass the byte on, so the test can see that it is not overwritten; the other cases
    // ignore it.
    std::function<int32_t(uint8_t *)> call;  // given a byte to write into
};

void PrintTo(const RefusedCase &c, std::ostream *os) { *os << c.name; }

class GpioRefusedTest : public GpioTest, public ::testing::WithParamInterface<RefusedCase> {};

// Refused before the camera is even asked for an interface, and before the
// selection is looked at.
TEST_P(GpioRefusedTest, AnswersBadArgumentWithoutTraffic) {
    // The second pass repeats the call with no camera selected. If the selection were looked at
    // first, the answer would turn into a read or write failure instead of ZMRA_ERR_BAD_ARGUMENT.
    for (bool selected : {true, false}) {
        if (!selected) SelectNothing();
        uint8_t byte = 0x77;
        EXPECT_EQ(GetParam().call(&byte), ZMRA_ERR_BAD_ARGUMENT) << "selected " << selected;
        EXPECT_EQ(byte, 0x77) << "selected " << selected;
        EXPECT_TRUE(Camera().Log().empty()) << "selected " << selected;
    }
}

// The pin is compared at full width: 0x10001 has the low 16 bits of pin 1 and must still be
// refused. Pins 0 and 3 are the neighbours of the two valid numbers.
INSTANTIATE_TEST_SUITE_P(
    Arguments, GpioRefusedTest,
    ::testing::Values(
        RefusedCase{"GetNullValue", [](uint8_t *) { return zMRAEAWB_GetGPIOValue(1, nullptr); }},
        RefusedCase{"GetNullValueAndBadPin", [](uint8_t *) { return zMRAEAWB_GetGPIOValue(3, nullptr); }},
        RefusedCase{"GetPin0", [](uint8_t *b) { return zMRAEAWB_GetGPIOValue(0, b); }},
        RefusedCase{"GetPin3", [](uint8_t *b) { return zMRAEAWB_GetGPIOValue(3, b); }},
        RefusedCase{"GetPinNegative", [](uint8_t *b) { return zMRAEAWB_GetGPIOValue(-1, b); }},
        RefusedCase{"GetPinHighBitsOf1", [](uint8_t *b) { return zMRAEAWB_GetGPIOValue(0x10001, b); }},
        RefusedCase{"SetPin0", [](uint8_t *) { return zMRAEAWB_SetGPIOValue(0, 5); }},
        RefusedCase{"SetPin3", [](uint8_t *) { return zMRAEAWB_SetGPIOValue(3, 5); }},
        RefusedCase{"SetPinMin", [](uint8_t *) { return zMRAEAWB_SetGPIOValue(INT_MIN, 5); }}),
    CaseName());

// ---- Failed transfers ----------------------------------------------------

enum class Failure { NoCameraSelected, NoKsControl, SetFails, GetFails };

struct FailureCase {
    const char *name;
    Failure failure;
    // Shows how far the transfer got: 0 when there is no camera or no IKsControl interface to send
    // through, 1 when the set fails, and 2 when the get fails.
    size_t requests;  // KsProperty requests the camera saw
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class GpioFailureTest : public GpioTest, public ::testing::WithParamInterface<FailureCase> {
protected:
    // The base fixture has to be set up first, since the faults are placed on its camera. Request
    // 0 is the set and request 1 the get, for reads and writes alike, so both tests below can
    // share these four failures.
    void SetUp() override {
        GpioTest::SetUp();
        switch (GetParam().failure) {
        case Failure::NoCameraSelected: SelectNothing(); break;
        case Failure::NoKsControl: Camera().OverrideInterface(IID_IKsControl, E_NOINTERFACE); break;
        case Failure::SetFails: Camera().InjectFault(FaultAt(0)); break;
        case Failure::GetFails: Camera().InjectFault(FaultAt(1)); break;
        }
    }
};

// Unlike a refused argument, which leaves the byte alone, a failed read overwrites it with 0xFF,
// even if no camera is selected. As a register can hold 0xFF too, the result code is what tells
// the two apart.
TEST_P(GpioFailureTest, AFailedReadStores0xFF) {
    const FailureCase &c = GetParam();
    uint8_t value = 0x33;
    EXPECT_EQ(zMRAEAWB_GetGPIOValue(2, &value), ZMRA_ERR_READ);
    EXPECT_EQ(value, 0xFF);
    EXPECT_EQ(Requests().size(), c.requests);
    ExpectBalanced();
}

// In the GetFails case the set has already gone out when the error is returned, so a write failure
// does not mean that the pin kept its former value.
TEST_P(GpioFailureTest, AFailedWriteAnswersWriteFailure) {
    const FailureCase &c = GetParam();
    EXPECT_EQ(zMRAEAWB_SetGPIOValue(1, 0x42), ZMRA_ERR_WRITE);
    EXPECT_EQ(Requests().size(), c.requests);  // a failed set is not followed by a get
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(Failures, GpioFailureTest,
                         ::testing::Values(FailureCase{"NoCameraSelected", Failure::NoCameraSelected, 0},
                                           FailureCase{"NoKsControl", Failure::NoKsControl, 0},
                                           FailureCase{"SetFails", Failure::SetFails, 1},
                                           FailureCase{"GetFails", Failure::GetFails, 2}),
                         CaseName());

}  // namespace
