// Hot-plug of a fake uvcvideo camera, told as the kernel and udev tell it
// (umockdev's uevent emulation), while zmractl keep and list --follow run
// as a user runs them: the built binary, its /sys, /dev, ioctls and udev
// monitor rerouted into this test's testbed.
#include "host/device_monitor.h"
#include "test_files.h"
#include "uvc_fixture.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

extern char **environ;

namespace {

using ::testing::HasSubstr;
using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::UvcTest;
using zmractl::DeviceMonitor;

constexpr auto kPatience = std::chrono::seconds(10);

std::string ReadText(const std::string &path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Polls (bounded) until `done` holds.
bool Eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// zmractl running in the background, its output in files.
class Background {
public:
    Background(const std::string &folder, std::vector<std::string> args) : out_(folder + "/bg.out"), err_(folder + "/bg.err") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        args.insert(args.begin(), ZMRACTL_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&pid_, ZMRACTL_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        if (pid_ > 0) Stop(SIGKILL);
    }

    std::string Out() const { return ReadText(out_); }
    std::string Err() const { return ReadText(err_); }
    bool Prints(const std::string &text) const {
        return Eventually([&] { return Out().find(text) != std::string::npos; });
    }
    // The exit status after `signal`.
    int Stop(int signal) {
        kill(pid_, signal);
        int raw = 0;
        waitpid(pid_, &raw, 0);
        pid_ = -1;
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
};

class UvcHotplugTest : public UvcTest {
protected:
    void SetUp() override {
        UvcTest::SetUp();
        config_ = bed_.Root() + "/config";
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        unsetenv("ZMRA_SIM_PLUGGED");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        UvcTest::TearDown();
    }

    FakeNode &Plug(const CameraSpec &spec, int brightness) {
        FakeNode &camera = bed_.AddUsbCamera(spec);
        camera.SetControl(V4L2_CID_BRIGHTNESS, brightness);
        bed_.Uevent(spec.captureNode, "add");
        if (spec.metadataNode >= 0) bed_.Uevent(spec.metadataNode, "add");
        return camera;
    }

    std::string config_;
};

TEST_F(UvcHotplugTest, TheMonitorHearsAPlugAndAnUnplug) {
    std::unique_ptr<DeviceMonitor> monitor = zmractl::StartDeviceMonitor();
    EXPECT_EQ(monitor->Source(), "udev");
    EXPECT_EQ(monitor->Wait(std::chrono::milliseconds(20)), DeviceMonitor::Event::TimedOut);
    const CameraSpec spec;
    Plug(spec, 1);
    EXPECT_EQ(monitor->Wait(kPatience), DeviceMonitor::Event::Changed);
    bed_.UnplugUsbCamera(spec);
    EXPECT_EQ(monitor->Wait(kPatience), DeviceMonitor::Event::Changed);
    EXPECT_EQ(monitor->Wait(std::chrono::milliseconds(20)), DeviceMonitor::Event::TimedOut);
    monitor->Stop();
    EXPECT_EQ(monitor->Wait(kPatience), DeviceMonitor::Event::Stopped);
}

TEST_F(UvcHotplugTest, ListFollowPrintsTheCameraComingAndGoing) {
    Background follow(bed_.Root(), {"list", "--follow"});
    ASSERT_TRUE(follow.Prints("no cameras found\n")) << follow.Err();
    const CameraSpec spec;
    Plug(spec, 1);
    ASSERT_TRUE(follow.Prints("+ port:1-1  zMRA USB Camera:vid_1d6b pid_0102\n")) << follow.Out() << follow.Err();
    bed_.UnplugUsbCamera(spec);
    ASSERT_TRUE(follow.Prints("- port:1-1  zMRA USB Camera:vid_1d6b pid_0102\n")) << follow.Out() << follow.Err();
    EXPECT_EQ(follow.Stop(SIGTERM), 0) << follow.Err();
    EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
}

TEST_F(UvcHotplugTest, KeepPutsTheDefaultBackWhenTheCameraIsPluggedInAgain) {
    const CameraSpec spec;
    Plug(spec, 128);
    {
        Background save(bed_.Root(), {"profile", "save"});
        ASSERT_TRUE(save.Prints("profile save: port:1-1 default")) << save.Err();
        save.Stop(0);
    }
    Background keep(bed_.Root(), {"--json", "keep"});
    ASSERT_TRUE(keep.Prints("\"action\":\"applied\"")) << keep.Err();
    bed_.UnplugUsbCamera(spec);
    ASSERT_TRUE(keep.Prints("\"action\":\"gone\"")) << keep.Err();

    FakeNode &again = Plug(spec, 5);  // as new: the driver's default
    const auto applied = [&] {
        const std::string out = keep.Out();
        size_t count = 0;
        for (size_t at = out.find("\"action\":\"applied\""); at != std::string::npos;
             at = out.find("\"action\":\"applied\"", at + 1))
            ++count;
        return count;
    };
    ASSERT_TRUE(Eventually([&] { return applied() == 2; })) << keep.Out() << keep.Err();
    EXPECT_EQ(again.Control(V4L2_CID_BRIGHTNESS), 128);
    EXPECT_THAT(keep.Out(), HasSubstr("\"device\":\"port:1-1\""));
    EXPECT_EQ(keep.Stop(SIGINT), 0) << keep.Err();
}

}  // namespace
