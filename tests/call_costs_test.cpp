// What each export costs the camera and the heap: the requests it makes
// against the least the protocol needs, and no allocation once a call has
// been made; and a simulated camera that keeps no log keeps flat memory.
#include "api/module_state.h"
#include "support/allocation_counter.h"
#include "support/camera_fixture.h"
#include "zMRAEAWBCtrl.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <ostream>
#include <vector>

using namespace zmra;
using namespace zmra::test;
using sim::TrafficEvent;

namespace {

// Calls on the camera, counted from its traffic log.
struct Calls {
    int queryInterface = 0;
    int release = 0;
    int addRef = 0;
    int ksProperty = 0;
    int propertyGetSet = 0;
    bool operator==(const Calls &o) const {
        return queryInterface == o.queryInterface && release == o.release && addRef == o.addRef &&
               ksProperty == o.ksProperty && propertyGetSet == o.propertyGetSet;
    }
};

std::ostream &operator<<(std::ostream &os, const Calls &c) {
    return os << "{QueryInterface " << c.queryInterface << ", Release " << c.release << ", AddRef "
              << c.addRef << ", KsProperty " << c.ksProperty << ", Get/Set " << c.propertyGetSet
              << "}";
}

Calls Count(const std::vector<TrafficEvent> &log) {
    Calls calls;
    for (const TrafficEvent &event : log) {
        switch (event.kind) {
        case TrafficEvent::Kind::QueryInterface: ++calls.queryInterface; break;
        case TrafficEvent::Kind::Release: ++calls.release; break;
        case TrafficEvent::Kind::AddRef: ++calls.addRef; break;
        case TrafficEvent::Kind::KsProperty: ++calls.ksProperty; break;
        case TrafficEvent::Kind::PropertyGet:
        case TrafficEvent::Kind::PropertySet: ++calls.propertyGetSet; break;
        // The host's range interfaces: no export has any business there.
        case TrafficEvent::Kind::ControlRange:
        case TrafficEvent::Kind::ControlGet:
        case TrafficEvent::Kind::ControlSet: ADD_FAILURE() << "an export used the range interfaces"; break;
        }
    }
    return calls;
}

// The least the protocol needs: each register transfer one interface, a
// set and a get; each flash step one interface and its one or two
// requests; each standard property one interface and one Get or Set.
constexpr Calls Transfers(int count) { return {count, count, 0, 2 * count, 0}; }
constexpr Calls kStandardProperty = {1, 1, 0, 0, 1};
// GetMutex, four chunks of two requests, (EndWrite,) FreeMutex.
constexpr Calls kFlashRead = {6, 6, 0, 1 + 8 + 1, 0};
constexpr Calls kFlashWrite = {7, 7, 0, 1 + 8 + 1 + 1, 0};

struct ExportCase {
    const char *name;
    std::function<int32_t()> call;
    int32_t expected;  // the call's result on the simulated camera
    Calls minimum;
};

uint8_t g_flash[256];
float g_float[3];
int32_t g_int[3];
uint8_t g_byte;

// A parameter window write is three firmware writes; a read of an n-byte
// parameter is two writes and n reads.
const ExportCase kExports[] = {
    {"EnableAE", [] { return zMRAEAWB_EnableAE(); }, 0, Transfers(3)},
    {"DisableAE", [] { return zMRAEAWB_DisableAE(); }, 0, Transfers(3)},
    {"EnableAWB", [] { return zMRAEAWB_EnableAWB(); }, 0, Transfers(3)},
    {"DisableAWB", [] { return zMRAEAWB_DisableAWB(); }, 0, Transfers(3)},
    // Clock rate (4 bytes) and line length (2), then the sensor pair.
    {"GetExposureTime", [] { return zMRAEAWB_GetExposureTime(0, g_float); }, 0,
     Transfers(6 + 4 + 2)},
    // The same timing, base lines (2) and margins (4), then two sensor pairs.
    {"SetExposureTime", [] { return zMRAEAWB_SetExposureTime(0, 20.0f); }, 0,
     Transfers(6 + 4 + 4 + 6 + 4)},
    {"GetGlobalGain", [] { return zMRAEAWB_GetGlobalGain(0, g_float); }, 0, Transfers(1)},
    {"SetGlobalGain", [] { return zMRAEAWB_SetGlobalGain(0, 2.5f); }, 0, Transfers(1)},
    {"GetColorGain", [] { return zMRAEAWB_GetColorGain(0, g_float, g_float + 1, g_float + 2); },
     0, Transfers(3)},
    {"SetColorGain", [] { return zMRAEAWB_SetColorGain(2, 1.0f, 1.25f, 1.5f); }, 0,
     Transfers(8)},
    {"GetGPIOValue", [] { return zMRAEAWB_GetGPIOValue(1, &g_byte); }, 0, Transfers(1)},
    {"SetGPIOValue", [] { return zMRAEAWB_SetGPIOValue(2, 0xA5); }, 0, Transfers(1)},
    {"GetAccMeterValue", [] { return zMRAEAWB_GetAccMeterValue(g_int, g_int + 1, g_int + 2); },
     0, Transfers(6)},
    {"SWUnlock", [] { return zMRAEAWB_SWUnlock(ZMRA_SW_GUARD_CODE); }, 0, Transfers(2)},
    {"SWLock", [] { return zMRAEAWB_SWLock(ZMRA_SW_GUARD_CODE); }, 0, Transfers(2)},
    {"GetPUPropVal", [] { return zMRAEAWB_GetPUPropVal(0, g_int); }, 0, kStandardProperty},
    {"SetPUPropVal", [] { return zMRAEAWB_SetPUPropVal(0, 64); }, 0, kStandardProperty},
    {"GetCTPropVal", [] { return zMRAEAWB_GetCTPropVal(3, g_int); }, 0, kStandardProperty},
    {"SetCTPropVal", [] { return zMRAEAWB_SetCTPropVal(3, 10); }, 0, kStandardProperty},
    {"ReadFlash", [] { return zMRAEAWB_ReadFlash(g_flash, 256); }, 256, kFlashRead},
    {"WriteFlash", [] { return zMRAEAWB_WriteFlash(g_flash, 256); }, 256, kFlashWrite},
};

class ExportCostTest : public CameraTest, public ::testing::WithParamInterface<ExportCase> {};

TEST_P(ExportCostTest, MakesTheProtocolsRequestsAndNoMore) {
    const ExportCase &c = GetParam();
    ASSERT_EQ(c.call(), c.expected);
    EXPECT_EQ(Count(Camera().Log()), c.minimum);
    ExpectBalanced();
}

TEST_P(ExportCostTest, AllocatesNothingOnceCalled) {
    const ExportCase &c = GetParam();
    Camera().SetLogging(false);  // a logging camera allocates for its records
    ASSERT_EQ(c.call(), c.expected);
    CountAllocations allocations;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(c.call(), c.expected);
    EXPECT_EQ(allocations.Count(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Exports, ExportCostTest, ::testing::ValuesIn(kExports),
                         [](const auto &info) { return std::string(info.param.name); });

// ---- The simulated camera's own memory ----

class SimCameraMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { camera_->Release(); }

    HRESULT Ks(ULONG selector, ULONG flags, uint8_t *data, ULONG length) {
        KSP_NODE header;
        std::memset(&header, 0, sizeof header);
        header.Property.Set = {0xC2B1CCAD, 0xABF6, 0x48B8,
                               {0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC}};
        header.Property.Id = selector;
        header.Property.Flags = flags;
        header.NodeId = 3;
        ULONG returned = 0;
        return camera_->KsProperty(&header.Property, sizeof header, data, length, &returned);
    }

    // A firmware register read, a controller register write and a flash
    // read conversation: every kind of record the camera keeps.
    void Traffic() {
        std::array<uint8_t, 64> block{};
        block[0] = 0xA0;  // read firmware register 0x80
        block[1] = 0x80;
        void *control = nullptr;
        ASSERT_EQ(camera_->QueryInterface(IID_IKsControl, &control), S_OK);
        ASSERT_EQ(Ks(3, 0x10000002, block.data(), 64), S_OK);
        ASSERT_EQ(Ks(3, 0x10000001, block.data(), 64), S_OK);
        block = {0x02, 0xF0, 0x19, 0x5A};  // write controller register 0xF019
        ASSERT_EQ(Ks(3, 0x10000002, block.data(), 64), S_OK);
        ASSERT_EQ(Ks(3, 0x10000001, block.data(), 64), S_OK);
        uint8_t mutex = 0;
        ASSERT_EQ(Ks(10, 0x10000001, &mutex, 1), S_OK);
        std::array<uint8_t, 16> command = {mutex, 0x41, 0x05, 0, 0, 200, 0, 0, 0, 64};
        ASSERT_EQ(Ks(11, 0x10000002, command.data(), 16), S_OK);
        ASSERT_EQ(Ks(12, 0x10000001, block.data(), 64), S_OK);
        ASSERT_EQ(Ks(10, 0x10000002, &mutex, 1), S_OK);
        static_cast<IKsControl *>(control)->Release();
    }

    sim::SimCamera *camera_ = sim::SimCamera::Create();
};

TEST_F(SimCameraMemoryTest, KeepsFlatMemoryWithoutALog) {
    camera_->SetLogging(false);
    Traffic();  // the register files and flash area take their first values
    CountAllocations allocations;
    for (int i = 0; i < 1000; ++i) Traffic();
    EXPECT_EQ(allocations.Count(), 0u);
    EXPECT_TRUE(camera_->Log().empty());
    EXPECT_TRUE(camera_->RegisterOps().empty());
    EXPECT_TRUE(camera_->FlashSteps().empty());
    EXPECT_EQ(camera_->RefCount(), 1u);
}

// The log grows by doubling, not by one entry at a time.
TEST_F(SimCameraMemoryTest, LogAllocationsGrowLogarithmically) {
    CountAllocations allocations;
    for (int i = 0; i < 1000; ++i) Traffic();
    ASSERT_EQ(camera_->RegisterOps().size(), 2000u);
    // Each request's own record copies its payload once; the logs
    // themselves add a few dozen growth steps, not one per record.
    const size_t perRecordCopies = 1000 * (8 + 4 + 1);  // payloads, replies, flash data
    EXPECT_LT(allocations.Count(), perRecordCopies + 100);
}

TEST_F(SimCameraMemoryTest, LoggingCanBeSwitchedBackOn) {
    camera_->SetLogging(false);
    Traffic();
    camera_->SetLogging(true);
    Traffic();
    EXPECT_EQ(camera_->RegisterOps().size(), 2u);
    EXPECT_EQ(camera_->FlashSteps().size(), 3u);
    EXPECT_EQ(camera_->KsRequests().size(), 8u);
}

}  // namespace
