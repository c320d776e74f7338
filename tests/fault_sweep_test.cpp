// Failing request k of an export's sequence, for every k: the export ends
// at that request with an error (a failed read -21, a failed write -22,
// whichever transfer the request belonged to), sends nothing after it and
// keeps the references balanced.
//
// The exports whose suites already fail every step are swept there: the
// AE/AWB switches (ae_awb_test), the global gain (gain_test), the GPIO pins
// (gpio_test), the register lock (register_lock_test), the standard
// properties, one request each (standard_property_test), and the flash
// sequences with their mutex (flash_read_write_test). This table holds the
// longer chains.
#include "support/camera_fixture.h"
#include "support/cases.h"
#include "support/register_trace.h"
#include "zMRAEAWBCtrl.h"

#include <functional>

using namespace zmra;
using namespace zmra::test;

namespace {

struct SweepCase {
    const char *name;
    std::function<int32_t()> call;
    size_t requests;  // the whole sequence, when nothing fails
};

void PrintTo(const SweepCase &c, std::ostream *os) { *os << c.name; }

class FaultSweepTest : public CameraTest, public ::testing::WithParamInterface<SweepCase> {};

// Byte 0 of a register command block carries 0x80 for a read.
int32_t ExpectedCode(const sim::TrafficEvent &failed, const std::vector<sim::TrafficEvent> &requests) {
    // A get fetches the reply of the block set just before it.
    const sim::TrafficEvent &block = failed.IsSet() ? failed : requests[requests.size() - 2];
    return (block.payload.at(0) & 0x80) ? ZMRA_ERR_READ : ZMRA_ERR_WRITE;
}

TEST_P(FaultSweepTest, EveryFailedRequestEndsTheCallWithItsError) {
    const SweepCase &c = GetParam();
    ASSERT_EQ(c.call(), ZMRA_OK);
    ASSERT_EQ(Requests().size(), c.requests) << "the sequence the table assumes";
    for (size_t k = 0; k < c.requests; ++k) {
        Camera().ClearLog();
        Camera().ClearFaults();
        Camera().InjectFault(FaultAt(static_cast<int>(k)));
        const int32_t result = c.call();
        const std::vector<sim::TrafficEvent> requests = Requests();
        ASSERT_EQ(requests.size(), k + 1) << "request " << k << ": nothing is sent after the failed one";
        EXPECT_EQ(result, ExpectedCode(requests.back(), requests)) << "request " << k;
        ExpectBalanced();
    }
}

float output[3];
int32_t readings[3];

INSTANTIATE_TEST_SUITE_P(
    Sweep, FaultSweepTest,
    ::testing::Values(
        // Four firmware parameters (select and data), then four sensor writes.
        SweepCase{"SetExposureTime", [] { return zMRAEAWB_SetExposureTime(0, 29.17f); }, 48},
        SweepCase{"SetExposureTimeBothSensors", [] { return zMRAEAWB_SetExposureTime(2, 5.0f); }, 48},
        // Two firmware parameters, then the two exposure registers.
        SweepCase{"GetExposureTime", [] { return zMRAEAWB_GetExposureTime(0, &output[0]); }, 24},
        SweepCase{"GetColorGain", [] { return zMRAEAWB_GetColorGain(0, &output[0], &output[1], &output[2]); }, 6},
        SweepCase{"GetColorGainSecondBlock",
                  [] { return zMRAEAWB_GetColorGain(1, &output[0], &output[1], &output[2]); }, 6},
        // Both blocks, four writes each.
        SweepCase{"SetColorGainBothBlocks", [] { return zMRAEAWB_SetColorGain(2, 1.0f, 1.5f, 2.0f); }, 16},
        SweepCase{"GetAccMeterValue",
                  [] { return zMRAEAWB_GetAccMeterValue(&readings[0], &readings[1], &readings[2]); }, 12}),
    CaseName());

}  // namespace
