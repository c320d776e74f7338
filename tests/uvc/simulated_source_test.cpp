// ZMRA_SIM: simulated cameras for any host, chosen by the environment at
// each enumeration, living as long as the process.
#include "library_host.h"
#include "platform/linux/device_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

// Checks the simulated cameras that ZMRA_SIM and ZMRA_SIM_PLUGGED ask for, through the loaded
// library and its exports. A test sets the variables, enumerates, and then compares the names, the
// pin values or the debug lines caught in messages_. The environment, the device registry and the
// cameras' state belong to the whole process, so the fixture clears the registry before each test
// and removes the variables and the debug sink after it. The last test runs a separate host
// program instead, because it is about what happens at exit.
extern char **environ;

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using zmra::test::LibraryHost;

class SimulatedSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        zmra::platform::ClearVideoInputDevices();
        // The sink holds this fixture's address, so it must not outlive the test; TearDown takes
        // it away.
        zmra::platform::SetDebugOutputSink([this](const std::u16string &text) {
            // Copies each UTF-16 unit into one char, which keeps ASCII text intact.
            messages_.emplace_back(text.begin(), text.end());
        });
    }
    void TearDown() override {
        unsetenv("ZMRA_SIM");
        unsetenv("ZMRA_SIM_PLUGGED");
        // Must come before the members are destroyed: messages_ goes first, and host_ unloads the
        // library after that.
        zmra::platform::SetDebugOutputSink(nullptr);
    }

    LibraryHost host_;
    std::vector<std::string> messages_;
};

TEST_F(SimulatedSourceTest, ThreeCamerasAreListedWithTheirNames) {
    setenv("ZMRA_SIM", "3", 1);
    ASSERT_EQ(host_.Enumerate(), 3);
    EXPECT_THAT(host_.Names(), ElementsAre("zMRA Simulated Camera #1:vid_1d6b pid_0102",
                                           "zMRA Simulated Camera #2:vid_1d6b pid_0102",
                                           "zMRA Simulated Camera #3:vid_1d6b pid_0102"));
    EXPECT_TRUE(messages_.empty());
}

TEST_F(SimulatedSourceTest, TheVariableIsReadAtEachEnumeration) {
    setenv("ZMRA_SIM", "2", 1);
    ASSERT_EQ(host_.Enumerate(), 2);
    setenv("ZMRA_SIM", "10", 1);
    ASSERT_EQ(host_.Enumerate(), 10);
    // A lone camera carries no "#1" in its name, unlike the cameras of a longer list.
    setenv("ZMRA_SIM", "1", 1);
    ASSERT_EQ(host_.Enumerate(), 1);
    EXPECT_THAT(host_.Names(), ElementsAre("zMRA Simulated Camera:vid_1d6b pid_0102"));
}

TEST_F(SimulatedSourceTest, CamerasKeepTheirStateAcrossEnumerationsAndLoads) {
    setenv("ZMRA_SIM", "3", 1);
    ASSERT_EQ(host_.Enumerate(), 3);
    ASSERT_EQ(host_.Select(1), ZMRA_OK);
    // Cameras 1 and 2 get different values on the same pin, so state shared between them would
    // show up as a wrong value below.
    ASSERT_EQ(host_.SetGpio(2, 0x5a), ZMRA_OK);
    ASSERT_EQ(host_.Select(2), ZMRA_OK);
    ASSERT_EQ(host_.SetGpio(2, 0x33), ZMRA_OK);

    // The library is really gone from the process here, as Unload checks, so the values read
    // afterwards cannot have been kept inside it.
    host_.Unload();
    host_.Load();
    ASSERT_EQ(host_.Enumerate(), 3);
    uint8_t value = 0;
    ASSERT_EQ(host_.Select(1), ZMRA_OK);
    ASSERT_EQ(host_.GetGpio(2, &value), ZMRA_OK);
    EXPECT_EQ(value, 0x5a);
    ASSERT_EQ(host_.Select(2), ZMRA_OK);
    ASSERT_EQ(host_.GetGpio(2, &value), ZMRA_OK);
    EXPECT_EQ(value, 0x33) << "each camera keeps its own state";
}

// ZMRA_SIM_PLUGGED: the file of the cameras plugged in, read at each
// enumeration; a camera plugged in again is one as new.
TEST_F(SimulatedSourceTest, ThePlugFileUnplugsAndPlugsCamerasOfARunningHost) {
    // The process id keeps test programs that run at the same time from using one file.
    const std::string file = "/tmp/zmra_plugged_" + std::to_string(getpid());
    setenv("ZMRA_SIM", "3", 1);
    setenv("ZMRA_SIM_PLUGGED", file.c_str(), 1);
    ASSERT_EQ(host_.Enumerate(), 3) << "no file yet: every camera is plugged in";
    ASSERT_EQ(host_.Select(1), ZMRA_OK);
    ASSERT_EQ(host_.SetGpio(2, 0x5a), ZMRA_OK);
    ASSERT_EQ(host_.Select(2), ZMRA_OK);
    ASSERT_EQ(host_.SetGpio(2, 0x33), ZMRA_OK);

    // The stream is a temporary, closed at the end of this statement, so the text is in the file
    // before the next enumeration. Only 1 and 3 name cameras here, which unplugs the second one,
    // index 1.
    std::ofstream(file) << "1, 3 7 x";  // numbers of no camera, and words, count for nothing
    ASSERT_EQ(host_.Enumerate(), 2);
    EXPECT_THAT(host_.Names(), ElementsAre("zMRA Simulated Camera #1:vid_1d6b pid_0102",
                                           "zMRA Simulated Camera #3:vid_1d6b pid_0102"));
    std::ofstream(file) << "1\n2\n3\n";
    ASSERT_EQ(host_.Enumerate(), 3);
    uint8_t value = 0;
    // Index 1 is the second camera again, which was away for one enumeration and lost its 0x5a.
    // The third camera stayed, though its index moved from 2 to 1 and back.
    ASSERT_EQ(host_.Select(1), ZMRA_OK);
    ASSERT_EQ(host_.GetGpio(2, &value), ZMRA_OK);
    EXPECT_EQ(value, 0) << "plugged in again: as new";
    ASSERT_EQ(host_.Select(2), ZMRA_OK);
    ASSERT_EQ(host_.GetGpio(2, &value), ZMRA_OK);
    EXPECT_EQ(value, 0x33) << "a camera that stayed keeps its state";
    // An empty file unplugs every camera, whereas a file that does not exist leaves them all
    // plugged in.
    std::ofstream(file) << "";
    EXPECT_EQ(host_.Enumerate(), 0);
    unlink(file.c_str());
}

class BadSimulatedCount : public SimulatedSourceTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(BadSimulatedCount, ListsNoCameraAndSaysWhy) {
    setenv("ZMRA_SIM", GetParam(), 1);
    EXPECT_EQ(host_.Enumerate(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_THAT(messages_[0], HasSubstr(std::string("ZMRA_SIM: '") + GetParam() +
                                        "' is not a number of simulated cameras from 1 to 10"));
}

// 0 and 11 lie just outside the range, "3x" and " 3" hold a good number but are not one as a
// whole, and the last value does not fit in 32 bits.
INSTANTIATE_TEST_SUITE_P(Values, BadSimulatedCount,
                         ::testing::Values("banana", "0", "11", "-1", "3x", " 3", "999999999999"));

TEST_F(SimulatedSourceTest, ALongBadValueIsQuotedShortened) {
    const std::string value(5000, '7');
    setenv("ZMRA_SIM", value.c_str(), 1);
    EXPECT_EQ(host_.Enumerate(), 0);
    ASSERT_EQ(messages_.size(), 1u);
    // The fixed wording checked above takes 62 characters, so fewer than 138 remain for the quoted
    // value out of its 5000.
    EXPECT_LT(messages_[0].size(), 200u);
}

TEST_F(SimulatedSourceTest, RegisteredDevicesTakeTheCategoryOverFromTheVariable) {
    setenv("ZMRA_SIM", "3", 1);
    zmra::platform::VideoInputDevice device;
    device.friendlyName = u"Registered Cam";
    // One registered device replaces the three simulated cameras rather than joining them, hence a
    // count of 1 and not 4.
    zmra::platform::RegisterVideoInputDevice(device);
    EXPECT_EQ(host_.Enumerate(), 1);
    EXPECT_THAT(host_.Names(), ElementsAre("Registered Cam"));
    zmra::platform::ClearVideoInputDevices();
}

TEST(SimulatedCamerasAtExit, AHostMayExitWithoutUnloadingTheLibrary) {
    setenv("ZMRA_SIM", "2", 1);
    // posix_spawn takes an argv of non-const char pointers, so the paths are arrays and not string
    // literals.
    char host[] = ZMRA_EXITING_HOST;
    char library[] = ZMRA_LIBRARY_PATH;
    char *argv[] = {host, library, nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, host, nullptr, nullptr, argv, environ), 0);
    // The child received its copy of the environment at the spawn, so removing the variable here
    // does not affect it.
    unsetenv("ZMRA_SIM");
    int status = -1;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the host died at exit, signal " << WTERMSIG(status);
    // The host ends with 3 if the library does not load and with 4 if the enumeration fails, so 0
    // also shows that it got as far as exit().
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
