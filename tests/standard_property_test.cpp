// The standard processing-unit and camera-terminal properties: the 40-byte
// buffer the camera receives on Get and on Set, the order of the checks,
// the interface answers that count as failure and the not-ready answer.
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "zMRAEAWBCtrl.h"

#include <gmock/gmock.h>

#include <climits>
#include <vector>

using namespace zmra;
using namespace zmra::test;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Kind = sim::TrafficEvent::Kind;

namespace {

// The property sets and the interface as the camera knows them, written out
// here rather than borrowed from the library.
// {C6E13360-30AC-11D0-A18C-00A0C9118956}
const GUID kProcAmpSet = {0xC6E13360, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {C6E13370-30AC-11D0-A18C-00A0C9118956}
const GUID kCameraControlSet = {0xC6E13370, 0x30AC, 0x11D0, {0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56}};
// {31EFAC30-515C-11D0-A9AA-00AA0061BE93}
const IID kKsPropertySetIid = {0x31EFAC30, 0x515C, 0x11D0, {0xA9, 0xAA, 0x00, 0xAA, 0x00, 0x61, 0xBE, 0x93}};

// A GUID's first three fields are little-endian in memory: C6E13360 becomes 60 33 E1 C6, 30AC
// becomes AC 30 and 11D0 becomes D0 11. The last eight bytes keep their written order.
const std::vector<uint8_t> kProcAmpBytes = {0x60, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11,
                                            0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56};
// Differs from the other set in the first byte alone, 0x70 against 0x60, so a mix-up of the two
// shows in just that byte.
const std::vector<uint8_t> kCameraControlBytes = {0x70, 0x33, 0xE1, 0xC6, 0xAC, 0x30, 0xD0, 0x11,
                                                  0xA1, 0x8C, 0x00, 0xA0, 0xC9, 0x11, 0x89, 0x56};

// Win32 error 21, device not ready, wrapped as an HRESULT; the next one wraps 1168, element not
// found. The cast is needed because the literals are unsigned and HRESULT is signed.
constexpr HRESULT kNotReady = static_cast<HRESULT>(0x80070015);
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490);
// Preset in output variables so that a write by a failing call shows; no request case uses this
// value.
constexpr int32_t kUntouched = 0x5A5A5A5A;

// Selects the property set and the pair of library calls together, so one test body can serve both
// families.
enum class Family { PU, CT };

const GUID &SetOf(Family f) { return f == Family::PU ? kProcAmpSet : kCameraControlSet; }
// Lets a test plant a different value under the same id in the set that must not be addressed.
const GUID &OtherSetOf(Family f) { return f == Family::PU ? kCameraControlSet : kProcAmpSet; }

int32_t Get(Family f, int32_t id, int32_t *value) {
    return f == Family::PU ? zMRAEAWB_GetPUPropVal(id, value) : zMRAEAWB_GetCTPropVal(id, value);
}
int32_t Set(Family f, int32_t id, int32_t value) {
    return f == Family::PU ? zMRAEAWB_SetPUPropVal(id, value) : zMRAEAWB_SetCTPropVal(id, value);
}

// Low byte first, whatever the host's byte order: 2 becomes 02 00 00 00, and -10, passed as
// 0xFFFFFFF6, becomes F6 FF FF FF. Taking an unsigned word keeps the shifts free of sign
// extension.
void Append32(std::vector<uint8_t> &bytes, uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(word >> (8 * i)));
}

// The 40 bytes the camera must receive: set, id, request flags 2, value,
// then 16 zero bytes.
std::vector<uint8_t> Buffer(const std::vector<uint8_t> &setBytes, uint32_t id, uint32_t value) {
    std::vector<uint8_t> bytes = setBytes;
    Append32(bytes, id);
    // The same flags word is expected for a Get and for a Set, since both tests build their
    // expectation here.
    Append32(bytes, 2);
    Append32(bytes, value);
    // Set, id, flags and value take 16 + 4 + 4 + 4 = 28 bytes, so the value starts at offset 24
    // and the resize appends 12 zero bytes.
    bytes.resize(40, 0);
    return bytes;
}

class StandardPropertyTest : public CameraTest {
protected:
    // The camera's own log, not a copy. It grows with later traffic, so a reference to one of its
    // events must not be kept across another library call.
    const std::vector<sim::TrafficEvent> &Log() { return Camera().Log(); }

    // Keeps the order of the events, so a test can compare the whole sequence and catch an extra
    // request as well as a missing one.
    std::vector<Kind> Kinds() {
        std::vector<Kind> kinds;
        for (const auto &event : Log()) kinds.push_back(event.kind);
        return kinds;
    }

    size_t CountOf(Kind kind) {
        size_t n = 0;
        for (const auto &event : Log()) n += event.kind == kind;
        return n;
    }
};

// ---- The buffer on the wire ----------------------------------------------

struct RequestCase {
    const char *name;
    Family family;
    int32_t id;
    int32_t value;  // held by the camera for a Get, sent by a Set
    // The expected first 16 bytes, spelled out separately so that the check doesn't depend on how
    // the GUID constants lie in memory.
    std::vector<uint8_t> setBytes;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of its
// type. Without it a failing case would be printed as raw bytes.
void PrintTo(const RequestCase &c, std::ostream *os) { *os << c.name; }

class StandardPropertyRequestTest : public StandardPropertyTest,
                                    public ::testing::WithParamInterface<RequestCase> {
protected:
    // One interface request, one property request, and the interface
    // released right after it.
    void ExpectOneRequest(Kind kind) {
        // The match is on the full log, so preparing the camera's properties must not add events
        // before the call. As a fatal check it also guards the indexing below.
        ASSERT_THAT(Kinds(), ElementsAre(Kind::QueryInterface, kind, Kind::Release));
        EXPECT_TRUE(IsEqualGUID(Log()[0].iid, kKsPropertySetIid));
        EXPECT_EQ(Log()[0].result, S_OK);
    }
};

TEST_P(StandardPropertyRequestTest, GetSendsTheBufferAndReturnsOnlyTheValue) {
    const RequestCase &c = GetParam();
    Camera().SetStandardProperty(SetOf(c.family), static_cast<ULONG>(c.id), c.value);
    // The XOR always gives a different number, for example 10 becomes 0x0F05, so a read from the
    // wrong set can't pass by chance.
    Camera().SetStandardProperty(OtherSetOf(c.family), static_cast<ULONG>(c.id), c.value ^ 0x0F0F);
    int32_t value = kUntouched;
    EXPECT_EQ(Get(c.family, c.id, &value), ZMRA_OK);
    EXPECT_EQ(value, c.value);

    ExpectOneRequest(Kind::PropertyGet);
    const sim::TrafficEvent &get = Log()[1];
    EXPECT_TRUE(IsEqualGUID(get.set, SetOf(c.family)));
    EXPECT_EQ(get.id, static_cast<ULONG>(c.id));
    EXPECT_EQ(get.payloadLength, 40u);
    EXPECT_EQ(get.dataLength, 40u);
    EXPECT_TRUE(get.sameBuffer) << "one buffer serves as instance and as property data";
    // The value field must go out as 0: neither the caller's preset nor anything from the camera
    // may appear in the request.
    EXPECT_THAT(get.payload, ElementsAreArray(Buffer(c.setBytes, static_cast<uint32_t>(c.id), 0)));
    ExpectBalanced();
}

TEST_P(StandardPropertyRequestTest, SetSendsTheBufferToItsOwnSetOnly) {
    const RequestCase &c = GetParam();
    // Both sets start at 1, which no case sends, so the write to one and the untouched state of
    // the other are both visible.
    Camera().SetStandardProperty(SetOf(c.family), static_cast<ULONG>(c.id), 1);
    Camera().SetStandardProperty(OtherSetOf(c.family), static_cast<ULONG>(c.id), 1);
    EXPECT_EQ(Set(c.family, c.id, c.value), ZMRA_OK);

    ExpectOneRequest(Kind::PropertySet);
    const sim::TrafficEvent &set = Log()[1];
    EXPECT_TRUE(IsEqualGUID(set.set, SetOf(c.family)));
    EXPECT_EQ(set.id, static_cast<ULONG>(c.id));
    EXPECT_EQ(set.payloadLength, 40u);
    EXPECT_EQ(set.dataLength, 40u);
    EXPECT_TRUE(set.sameBuffer);
    // Negative values travel in two's complement: -12345 is 0xFFFFCFC7 and arrives as C7 CF FF FF.
    EXPECT_THAT(set.payload, ElementsAreArray(Buffer(c.setBytes, static_cast<uint32_t>(c.id),
                                                     static_cast<uint32_t>(c.value))));
    EXPECT_EQ(Camera().StandardProperty(SetOf(c.family), static_cast<ULONG>(c.id)), c.value);
    EXPECT_EQ(Camera().StandardProperty(OtherSetOf(c.family), static_cast<ULONG>(c.id)), 1)
        << "the set GUID alone decides which property is addressed";
    ExpectBalanced();
}

// The values are chosen to expose a lost byte or sign: 4600 needs two bytes, 0x12345678 has four
// different ones, and the last case pairs the largest id with the smallest value.
INSTANTIATE_TEST_SUITE_P(
    Requests, StandardPropertyRequestTest,
    ::testing::Values(RequestCase{"PuBrightness", Family::PU, 0, 10, kProcAmpBytes},
                      RequestCase{"PuWhiteBalance", Family::PU, 7, 4600, kProcAmpBytes},
                      RequestCase{"PuNegativeValue", Family::PU, 2, -12345, kProcAmpBytes},
                      RequestCase{"CtZoomWideValue", Family::CT, 3, 0x12345678, kCameraControlBytes},
                      RequestCase{"CtTiltNegative", Family::CT, 1, -10, kCameraControlBytes},
                      RequestCase{"CtExtremes", Family::CT, 0x7FFFFFFF, INT_MIN, kCameraControlBytes}),
    CaseName());

// ---- The order of the checks ---------------------------------------------

TEST_F(StandardPropertyTest, NoCameraSelectedIsTestedBeforeTheValuePointer) {
    SelectNothing();
    int32_t value = kUntouched;
    for (Family f : {Family::PU, Family::CT}) {
        // The result code reveals the order: with no camera a null pointer gives ZMRA_ERR_READ,
        // while with one selected it gives ZMRA_ERR_PROPERTY_READ, as the next test shows.
        EXPECT_EQ(Get(f, 0, nullptr), ZMRA_ERR_READ);
        EXPECT_EQ(Get(f, 0, &value), ZMRA_ERR_READ);
        EXPECT_EQ(Set(f, 0, 5), ZMRA_ERR_PROPERTY_WRITE);
    }
    EXPECT_EQ(value, kUntouched);
    EXPECT_TRUE(Log().empty());
}

TEST_F(StandardPropertyTest, ANullValuePointerIsRefusedWithoutAskingTheCamera) {
    EXPECT_EQ(zMRAEAWB_GetPUPropVal(0, nullptr), ZMRA_ERR_PROPERTY_READ);
    EXPECT_EQ(zMRAEAWB_GetCTPropVal(0, nullptr), ZMRA_ERR_PROPERTY_READ);
    // Not even the interface is asked for, so the pointer is tested before the first call to the
    // camera.
    EXPECT_TRUE(Log().empty());
}

// ---- The property interface not obtained with S_OK -----------------------

struct InterfaceCase {
    const char *name;
    HRESULT answer;
    // Separate from the answer because the two can disagree: a pointer may come with S_FALSE, or
    // be missing with S_OK.
    bool provide;  // whether a pointer is handed out with the answer
};

void PrintTo(const InterfaceCase &c, std::ostream *os) { *os << c.name; }

class StandardPropertyInterfaceTest : public StandardPropertyTest,
                                      public ::testing::WithParamInterface<InterfaceCase> {
protected:
    void SetUp() override {
        StandardPropertyTest::SetUp();
        // Installed after the base SetUp, which has to provide the camera first.
        Camera().OverrideInterface(kKsPropertySetIid, GetParam().answer, GetParam().provide);
    }
};

TEST_P(StandardPropertyInterfaceTest, GetAndSetFailWithoutARequest) {
    int32_t value = kUntouched;
    for (Family f : {Family::PU, Family::CT}) {
        EXPECT_EQ(Get(f, 0, &value), ZMRA_ERR_PROPERTY_READ);
        EXPECT_EQ(Set(f, 0, 5), ZMRA_ERR_PROPERTY_WRITE);
    }
    EXPECT_EQ(value, kUntouched);
    // Two families with one Get and one Set each make four queries, so a refused interface is
    // asked for again on every call.
    EXPECT_EQ(CountOf(Kind::QueryInterface), 4u);
    EXPECT_EQ(CountOf(Kind::PropertyGet), 0u);
    EXPECT_EQ(CountOf(Kind::PropertySet), 0u);
    // A pointer handed out with a refusal is released all the same.
    ExpectBalanced();
}

// S_FALSE passes the SUCCEEDED macro, yet must count as failure here, and S_OK without a pointer
// must too. The library therefore needs both the exact S_OK and a non-null pointer before it sends
// a request.
INSTANTIATE_TEST_SUITE_P(Answers, StandardPropertyInterfaceTest,
                         ::testing::Values(InterfaceCase{"NoInterface", E_NOINTERFACE, false},
                                           InterfaceCase{"Failure", E_FAIL, false},
                                           InterfaceCase{"FalseWithPointer", S_FALSE, true},
                                           InterfaceCase{"FalseWithoutPointer", S_FALSE, false},
                                           InterfaceCase{"OkWithoutPointer", S_OK, false}),
                         CaseName());

// ---- Refused requests ----------------------------------------------------

struct RefusalCase {
    const char *name;
    HRESULT answer;
    // Get and Set have their own expected results because the not-ready answer is an error for one
    // and success for the other.
    int32_t getResult;
    int32_t setResult;
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class StandardPropertyRefusalTest : public StandardPropertyTest,
                                    public ::testing::WithParamInterface<RefusalCase> {
protected:
    // One injected fault has to answer the requests of both families, since the tests call this
    // once before their loop.
    void Refuse(sim::Fault::On on) {
        sim::Fault fault;
        fault.on = on;
        fault.result = GetParam().answer;
        Camera().InjectFault(fault);
    }
};

TEST_P(StandardPropertyRefusalTest, AFailedGetLeavesTheValueAsItWas) {
    Refuse(sim::Fault::On::PropertyGet);
    for (Family f : {Family::PU, Family::CT}) {
        // Declared inside the loop so that each family starts from the preset again.
        int32_t value = kUntouched;
        EXPECT_EQ(Get(f, 1, &value), GetParam().getResult);
        EXPECT_EQ(value, kUntouched);
    }
    // One request for each family: a refusal isn't retried, even when the camera says it isn't
    // ready.
    EXPECT_EQ(CountOf(Kind::PropertyGet), 2u);
    ExpectBalanced();
}

TEST_P(StandardPropertyRefusalTest, ASetCountsOnlyNotReadyAsSuccess) {
    Refuse(sim::Fault::On::PropertySet);
    // A Get that meets the not-ready answer has no value to return and so fails, whereas a Set
    // with the same answer reports ZMRA_OK.
    for (Family f : {Family::PU, Family::CT}) EXPECT_EQ(Set(f, 1, 9), GetParam().setResult);
    EXPECT_EQ(CountOf(Kind::PropertySet), 2u);
    ExpectBalanced();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, StandardPropertyRefusalTest,
    ::testing::Values(RefusalCase{"Failure", E_FAIL, ZMRA_ERR_PROPERTY_READ, ZMRA_ERR_PROPERTY_WRITE},
                      RefusalCase{"NotFound", kNotFound, ZMRA_ERR_PROPERTY_READ, ZMRA_ERR_PROPERTY_WRITE},
                      RefusalCase{"NotReady", kNotReady, ZMRA_ERR_PROPERTY_READ, ZMRA_OK}),
    CaseName());

// An id the camera lacks is passed through; the camera's own refusal
// decides the result.
TEST_F(StandardPropertyTest, IdsAreNotCheckedByTheLibrary) {
    // With the property gone, the refusal comes from the camera, and the log must show that the
    // request still reached it.
    Camera().RemoveStandardProperty(kProcAmpSet, 9);
    int32_t value = kUntouched;
    EXPECT_EQ(zMRAEAWB_GetPUPropVal(9, &value), ZMRA_ERR_PROPERTY_READ);
    EXPECT_EQ(zMRAEAWB_SetPUPropVal(9, 3), ZMRA_ERR_PROPERTY_WRITE);
    EXPECT_EQ(zMRAEAWB_GetCTPropVal(-1, &value), ZMRA_ERR_PROPERTY_READ);
    EXPECT_EQ(value, kUntouched);
    // Id 9 and id -1 account for the two Gets. The check is fatal because the lines below index
    // the log from its end.
    ASSERT_EQ(CountOf(Kind::PropertyGet), 2u);
    EXPECT_EQ(CountOf(Kind::PropertySet), 1u);
    // The release comes last, which puts the final property request at the second place from the
    // end, where the next line looks for its id.
    EXPECT_EQ(Log().back().kind, Kind::Release);
    EXPECT_EQ(Log()[Log().size() - 2].id, 0xFFFFFFFFu) << "a negative id goes out unchanged";
    ExpectBalanced();
}

}  // namespace
