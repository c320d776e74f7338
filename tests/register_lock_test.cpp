// The lock bit of the controller: the guard code, checked before any
// traffic, and the read-modify-write of bit 0x40 that keeps the other bits.
// The guard code is the one the library was configured with.
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/register_trace.h"
#include "support/wire.h"
#include "zMRAEAWBCtrl.h"

#include <cstdint>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;

namespace {

// Runs the exported unlock and lock calls against a simulated camera and judges them by their
// result code, the requests that arrived and the byte left in controller register 0xF1F8. One
// parameterised suite pins the wire bytes of a successful call, two sweep the guard argument, and
// one makes a chosen request out of the four fail. The tests rely on the fixture having a camera
// selected and, unless a case sets it, on the register starting at 0x05.
constexpr uint32_t kGuard = ZMRA_SW_GUARD_CODE;
static_assert(kGuard <= 0xFFFF, "the configured guard code has 16 bits");

// An argument whose low 16 bits are `low` and whose high 16 bits are `high`.
constexpr int32_t Code(uint32_t high, uint32_t low) {
    // The shift is done unsigned, so a high half of 0x8000 or more is well defined and ends up as
    // a negative argument. With a low half of 0x1234, Code(0x8000, 0x1234) has the bits
    // 0x80001234.
    return static_cast<int32_t>((high << 16) | (low & 0xFFFFu));
}

using LockFunction = int32_t(ZMRA_CALL *)(int32_t);

class RegisterLockTest : public CameraTest {};

// ---- Read-modify-write ---------------------------------------------------

struct RewriteCase {
    const char *name;
    LockFunction call;
    uint8_t held;     // 0xF1F8 before the call
    uint8_t written;  // the byte sent back
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// the struct. Without it a failing case would be printed as raw bytes.
void PrintTo(const RewriteCase &c, std::ostream *os) { *os << c.name; }

class RegisterLockRewriteTest : public RegisterLockTest,
                                public ::testing::WithParamInterface<RewriteCase> {};

// The same expected byte is checked on the wire, in the camera's write log and in the register, so
// a right result reached by a wrong request still fails.
TEST_P(RegisterLockRewriteTest, ChangesOnlyBit0x40) {
    const RewriteCase &c = GetParam();
    Camera().SetControllerRegister(0xF1F8, c.held);
    EXPECT_EQ(c.call(Code(0, kGuard)), ZMRA_OK);

    auto requests = Requests();
    // This has to be an assertion, since the lines below index requests 0 to 3.
    ASSERT_EQ(requests.size(), 4u);
    // A register access is a set followed by a get, so the even requests are sets: 0 and 1 form
    // the read, 2 and 3 the write.
    for (size_t i = 0; i < 4; ++i) ExpectXuHeader(requests[i], 3, i % 2 == 0, 64);
    // The read and the write differ in the top bit of the command byte, 0x82 against 0x02. Both
    // carry the address high byte first.
    EXPECT_THAT(Head(requests[0].payload, 3), ElementsAre(0x82, 0xF1, 0xF8));
    EXPECT_TRUE(ZeroFrom(requests[0].payload, 3));
    EXPECT_THAT(Head(requests[2].payload, 4), ElementsAre(0x02, 0xF1, 0xF8, c.written));
    EXPECT_TRUE(ZeroFrom(requests[2].payload, 4));
    EXPECT_THAT(ReadAddresses(Camera(), sim::Space::Controller), ElementsAre(0xF1F8));
    EXPECT_THAT(Writes(Camera()), ElementsAre(Asic(0xF1F8, c.written)));
    EXPECT_EQ(Camera().ControllerRegister(0xF1F8), c.written);
    ExpectBalanced();
}

// Unlocking ORs in 0x40 (0x05 becomes 0x45) and locking masks it out (0xFF becomes 0xBF). The two
// "Already" cases expect the write to go out even though the byte does not change.
INSTANTIATE_TEST_SUITE_P(
    Bits, RegisterLockRewriteTest,
    ::testing::Values(RewriteCase{"UnlockSetsBit", zMRAEAWB_SWUnlock, 0x05, 0x45},
                      RewriteCase{"UnlockFromZero", zMRAEAWB_SWUnlock, 0x00, 0x40},
                      RewriteCase{"UnlockWhenAlreadySet", zMRAEAWB_SWUnlock, 0xC5, 0xC5},
                      RewriteCase{"LockWhenAlreadyClear", zMRAEAWB_SWLock, 0x05, 0x05},
                      RewriteCase{"LockClearsBitKeepsOthers", zMRAEAWB_SWLock, 0xFF, 0xBF},
                      RewriteCase{"LockToZero", zMRAEAWB_SWLock, 0x40, 0x00}),
    CaseName());

// ---- The guard code ------------------------------------------------------

struct CodeCase {
    const char *name;
    int32_t code;
};

void PrintTo(const CodeCase &c, std::ostream *os) { *os << c.name; }

class RegisterLockAcceptedCodeTest : public RegisterLockTest,
                                     public ::testing::WithParamInterface<CodeCase> {};

// The register goes 0x05, 0x45, 0x05, so the lock step depends on the unlock before it. The write
// count shows that both calls really reached the camera.
TEST_P(RegisterLockAcceptedCodeTest, TheHighHalfPlaysNoPart) {
    EXPECT_EQ(zMRAEAWB_SWUnlock(GetParam().code), ZMRA_OK);
    EXPECT_EQ(Camera().ControllerRegister(0xF1F8), 0x45);
    EXPECT_EQ(zMRAEAWB_SWLock(GetParam().code), ZMRA_OK);
    EXPECT_EQ(Camera().ControllerRegister(0xF1F8), 0x05);
    EXPECT_EQ(Writes(Camera()).size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(Codes, RegisterLockAcceptedCodeTest,
                         ::testing::Values(CodeCase{"Plain", Code(0, kGuard)},
                                           CodeCase{"HighOne", Code(1, kGuard)},
                                           CodeCase{"HighSignBit", Code(0x8000, kGuard)},
                                           CodeCase{"HighAllOnes", Code(0xFFFF, kGuard)},
                                           CodeCase{"HighIsTheCodeToo", Code(kGuard, kGuard)}),
                         CaseName());

class RegisterLockRefusedCodeTest : public RegisterLockTest,
                                    public ::testing::WithParamInterface<CodeCase> {};

TEST_P(RegisterLockRefusedCodeTest, RefusedBeforeAnyTraffic) {
    // The selected round must come first, because nothing selects the camera again. The second
    // round shows that the guard is checked before the camera: with a good code the answer there
    // would be ZMRA_ERR_READ.
    for (bool selected : {true, false}) {
        if (!selected) SelectNothing();
        EXPECT_EQ(zMRAEAWB_SWUnlock(GetParam().code), ZMRA_ERR_GUARD_CODE) << "selected " << selected;
        EXPECT_EQ(zMRAEAWB_SWLock(GetParam().code), ZMRA_ERR_GUARD_CODE) << "selected " << selected;
        EXPECT_TRUE(Camera().Log().empty()) << "selected " << selected;
    }
    EXPECT_EQ(Camera().ControllerRegister(0xF1F8), 0x05);
}

// The wrong codes are derived from the configured one by XOR, so their low half differs from it
// whatever its value is.
INSTANTIATE_TEST_SUITE_P(
    Codes, RegisterLockRefusedCodeTest,
    ::testing::Values(CodeCase{"LowestBitFlipped", Code(0, kGuard ^ 0x0001)},
                      CodeCase{"HighestBitFlipped", Code(0, kGuard ^ 0x8000)},
                      CodeCase{"Complement", Code(0, kGuard ^ 0xFFFF)},
                      CodeCase{"CodeInTheHighHalfOnly", Code(kGuard, kGuard ^ 0x0100)},
                      CodeCase{"FlippedWithHighBits", Code(0xFFFF, kGuard ^ 0x0010)}),
    CaseName());

// ---- Failed transfers ----------------------------------------------------

struct FailureCase {
    const char *name;
    LockFunction call;
    int failing;  // the request that fails: 0/1 the read's set/get, 2/3 the write's
    int32_t result;
};

void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

class RegisterLockFailureTest : public RegisterLockTest,
                                public ::testing::WithParamInterface<FailureCase> {};

TEST_P(RegisterLockFailureTest, StopsAtTheFailedStep) {
    const FailureCase &c = GetParam();
    Camera().InjectFault(FaultAt(c.failing));
    EXPECT_EQ(c.call(Code(0, kGuard)), c.result);
    // The failed request is counted too and nothing follows it: with failing = 2 there are three
    // requests, the read's pair and the write's set.
    EXPECT_EQ(Requests().size(), static_cast<size_t>(c.failing + 1));
    // Only a failed read promises an untouched register. For a failed write the test makes no
    // claim about the byte.
    if (c.result == ZMRA_ERR_READ) {
        EXPECT_TRUE(Writes(Camera()).empty()) << "nothing is written after a failed read";
        EXPECT_EQ(Camera().ControllerRegister(0xF1F8), 0x05);
    }
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, RegisterLockFailureTest,
    ::testing::Values(FailureCase{"UnlockReadSet", zMRAEAWB_SWUnlock, 0, ZMRA_ERR_READ},
                      FailureCase{"UnlockReadGet", zMRAEAWB_SWUnlock, 1, ZMRA_ERR_READ},
                      FailureCase{"UnlockWriteSet", zMRAEAWB_SWUnlock, 2, ZMRA_ERR_WRITE},
                      FailureCase{"UnlockWriteGet", zMRAEAWB_SWUnlock, 3, ZMRA_ERR_WRITE},
                      FailureCase{"LockReadSet", zMRAEAWB_SWLock, 0, ZMRA_ERR_READ},
                      FailureCase{"LockReadGet", zMRAEAWB_SWLock, 1, ZMRA_ERR_READ},
                      FailureCase{"LockWriteSet", zMRAEAWB_SWLock, 2, ZMRA_ERR_WRITE},
                      FailureCase{"LockWriteGet", zMRAEAWB_SWLock, 3, ZMRA_ERR_WRITE}),
    CaseName());

// The read is the first step that needs a camera, so a good code without one gives the read error
// from both functions, not the write error.
TEST_F(RegisterLockTest, NoCameraSelectedAnswersReadFailure) {
    SelectNothing();
    EXPECT_EQ(zMRAEAWB_SWUnlock(Code(0, kGuard)), ZMRA_ERR_READ);
    EXPECT_EQ(zMRAEAWB_SWLock(Code(0, kGuard)), ZMRA_ERR_READ);
    EXPECT_TRUE(Camera().Log().empty());
}

}  // namespace
