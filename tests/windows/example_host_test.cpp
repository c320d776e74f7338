// The README's example host, run as a person would run it, with a camera
// listed by the system.
#include "child_process.h"
#include "system_enumerator.h"

#include <gmock/gmock.h>

using namespace zmra::wintest;
using ::testing::HasSubstr;
using ::testing::Not;

namespace {

class ExampleHostTest : public SystemEnumeratorTest {};

// The host runs as a process of its own and does its own enumeration, so the cameras added here
// must be visible outside the test process.
TEST_F(ExampleHostTest, ListsTheCamerasAndSwitchesAutomaticExposureOn) {
    Add(L"USB Camera", UsbPath(L"vid_1234&pid_5678&mi_00"));
    Add(L"Desk Camera", UsbPath(L"vid_abcd&pid_0042&mi_00"));
    const ProgramRun run = RunProgram(L"example_host.exe");
    // Must stop the test here: exitCode is 0 by default, so a program that never started would
    // pass the exit code check.
    ASSERT_TRUE(run.started);
    EXPECT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_THAT(run.output, HasSubstr("EnumDevice: 0, 2 camera(s)\n"));
    EXPECT_THAT(run.output, HasSubstr("  0: USB Camera:vid_1234 pid_5678\n"));
    EXPECT_THAT(run.output, HasSubstr("  1: Desk Camera:vid_abcd pid_0042\n"));
    EXPECT_THAT(run.output, HasSubstr("SelectDevice(0): 0\n"));
    EXPECT_THAT(run.output, HasSubstr("EnableAE: 0\n"));
    // Only the result is fixed; the exposure time after it is left open.
    EXPECT_THAT(run.output, HasSubstr("GetExposureTime: 0, "));
}

// With a count of 0 the host skips its whole control block and still exits with 0.
TEST_F(ExampleHostTest, SaysSoWhenThereIsNoCamera) {
    const ProgramRun run = RunProgram(L"example_host.exe");
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitCode, 0u) << run.output;
    EXPECT_THAT(run.output, HasSubstr("EnumDevice: 0, 0 camera(s)\n"));
    EXPECT_THAT(run.output, Not(HasSubstr("SelectDevice")));
}

}  // namespace
