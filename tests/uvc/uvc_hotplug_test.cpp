// Hot-plug of a fake uvcvideo camera, told as the kernel and udev tell it
// (umockdev's uevent emulation), while zmractl keep and list --follow run
// as a user runs them: the built binary, its /sys, /dev, ioctls and udev
// monitor rerouted into this test's testbed.
#include "host/device_monitor.h"
#include "test_files.h"
#include "uvc_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <linux/videodev2.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>

// Drives a fake camera through plugs and unplugs and checks what three kinds of observer make of
// it: a device monitor called in this process, a spawned zmractl whose output files are polled,
// and a socket reading serve's event stream. Plug sets the camera up completely before it sends
// the add events, so a program woken by them finds the final state. The tests make one change,
// wait with a time limit for the output it causes, and then make the next. Spawned programs take
// their environment from this process at the moment of the spawn, so SetUp must have prepared it
// by then.
extern char **environ;

namespace {

using ::testing::HasSubstr;
using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::UvcTest;
using zmractl::DeviceMonitor;

// An upper limit, not a delay: a wait returns as soon as its condition holds, so only a failing
// test takes this long.
constexpr auto kPatience = std::chrono::seconds(10);

// A file that does not exist or cannot be opened reads as an empty string, so a poll may start
// before there is any output.
std::string ReadText(const std::string &path) {
    std::ifstream file(path);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// Polls (bounded) until `done` holds.
bool Eventually(const std::function<bool()> &done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!done()) {
        // Looked at only after done() has said no, so a condition that holds is reported even when
        // the time is already up.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// zmractl running in the background, its output in files.
class Background {
public:
    // The child opens both files as its stdout and stderr before it runs the program. The names
    // are fixed, so two Backgrounds in one folder write to the same files: the first must have
    // ended before the second starts.
    Background(const std::string &folder, std::vector<std::string> args) : out_(folder + "/bg.out"), err_(folder + "/bg.err") {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Has to come before the pointers are taken below, because inserting moves the strings and
        // would leave argv pointing at old places.
        args.insert(args.begin(), ZMRACTL_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        // EXPECT and not ASSERT, because gtest's fatal checks return from the function and cannot
        // be used in a constructor. Passing environ hands on the XDG_CONFIG_HOME that SetUp sets.
        EXPECT_EQ(posix_spawn(&pid_, ZMRACTL_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Background() {
        // Reached with a live child when an ASSERT ends the test early. SIGKILL cannot be ignored,
        // and Stop also reaps the child. The check matters because kill with pid -1 would signal
        // each process this user may signal.
        if (pid_ > 0) Stop(SIGKILL);
    }

    std::string Out() const { return ReadText(out_); }
    std::string Err() const { return ReadText(err_); }
    bool Prints(const std::string &text) const {
        // Searches the whole output since the start on each poll, so text printed earlier matches
        // at once. To wait for a second copy of a line, count it instead, as the keep test does.
        return Eventually([&] { return Out().find(text) != std::string::npos; });
    }
    // The exit status after `signal`.
    int Stop(int signal) {
        // Signal 0 delivers nothing, so Stop(0) simply waits for the program to end by itself. The
        // wait has no time limit.
        kill(pid_, signal);
        int raw = 0;
        waitpid(pid_, &raw, 0);
        // The system may give a reaped pid to another process, so it is forgotten here and the
        // destructor does nothing.
        pid_ = -1;
        // Numbered as a shell does it: a death by SIGTERM (15) gives 143, so it cannot pass for a
        // program that caught the signal and returned 0.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    }

private:
    std::string out_, err_;
    pid_t pid_ = -1;
};

// An open GET /api/events of a running zmractl serve, read as it comes.
class EventStream {
public:
    // Sends the whole request at once and leaves the answer to Shows. The camera goes into the URL
    // unescaped, so it may hold only characters that are valid there, as "port:1-1" does.
    EventStream(int port, const std::string &token, const std::string &camera) {
        socket_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(connect(socket_, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
        const std::string request = "GET /api/events?camera=" + camera + " HTTP/1.1\r\nHost: 127.0.0.1:" +
                                    std::to_string(port) + "\r\nX-Zmra-Token: " + token + "\r\n\r\n";
        EXPECT_EQ(send(socket_, request.data(), request.size(), 0), static_cast<ssize_t>(request.size()));
    }
    ~EventStream() { close(socket_); }

    // Reads (bounded) until the stream holds `text`.
    bool Shows(const std::string &text) {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        // received_ grows over the whole connection, so text split between two reads is still
        // found, and text that came during an earlier call matches at once.
        while (received_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            pollfd ready{socket_, POLLIN, 0};
            // Waits 50 ms at most and then looks at the deadline again; recv alone would block on
            // a silent stream with no limit.
            if (poll(&ready, 1, 50) <= 0) continue;
            char chunk[4096];
            const ssize_t got = recv(socket_, chunk, sizeof chunk, 0);
            // Zero means that the server closed the stream, so the text can no longer come.
            if (got <= 0) return false;
            received_.append(chunk, static_cast<size_t>(got));
        }
        return true;
    }
    const std::string &Received() const { return received_; }

private:
    int socket_ = -1;
    std::string received_;
};

// Gives each test a configuration folder inside its own testbed: a profile saved by one spawned
// program is found by the next, and the user's real configuration stays out of it.
class UvcHotplugTest : public UvcTest {
protected:
    void SetUp() override {
        UvcTest::SetUp();
        config_ = bed_.Root() + "/config";
        setenv("XDG_CONFIG_HOME", config_.c_str(), 1);
        // A value left in the caller's environment would be inherited by the spawned programs.
        unsetenv("ZMRA_SIM_PLUGGED");
    }
    void TearDown() override {
        unsetenv("XDG_CONFIG_HOME");
        UvcTest::TearDown();
    }

    FakeNode &Plug(const CameraSpec &spec, int brightness) {
        FakeNode &camera = bed_.AddUsbCamera(spec);
        // Set before the events go out, so a program woken by them cannot read another brightness
        // first.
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
    // Nothing has changed since the start, so the monitor must not report the present state as an
    // event.
    EXPECT_EQ(monitor->Wait(std::chrono::milliseconds(20)), DeviceMonitor::Event::TimedOut);
    const CameraSpec spec;
    Plug(spec, 1);
    // Plug and unplug each send one event per node, four in total, yet two Waits must use them up:
    // the short Wait after the unplug finds nothing left.
    EXPECT_EQ(monitor->Wait(kPatience), DeviceMonitor::Event::Changed);
    bed_.UnplugUsbCamera(spec);
    EXPECT_EQ(monitor->Wait(kPatience), DeviceMonitor::Event::Changed);
    EXPECT_EQ(monitor->Wait(std::chrono::milliseconds(20)), DeviceMonitor::Event::TimedOut);
    monitor->Stop();
    // Stop came before this Wait, so the monitor has to remember it. One that only woke a waiting
    // thread would run into the time limit here.
    EXPECT_EQ(monitor->Wait(kPatience), DeviceMonitor::Event::Stopped);
}

// What a program woken by each "remove" meets, as the kernel and udev order
// an unplug: the camera no longer listed, no /dev node, and a descriptor
// kept from before answering ENODEV. A testbed that told the removal first
// let a program list the camera as still there, or open it just as its
// driver went away, which umockdev's preload answers by ending the program.
// Plugged in again, the same node has its new driver.
TEST_F(UvcHotplugTest, AnUnplugIsToldOnceTheCameraIsGone) {
    const CameraSpec spec;
    Plug(spec, 1);
    const int kept = open("/dev/video0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    // Filled inside the hook and judged after it, so each record shows the state at the moment of
    // its own event.
    struct Seen {
        int node;
        size_t listed;
        bool nodeFile;
        int keptError;
    };
    std::vector<Seen> seen;
    bed_.OnUevent([&](int node, const std::string &action) {
        if (action != "remove") return;
        v4l2_capability capability{};
        // errno is taken at once, and only after a failure, since the listing and the access call
        // below may overwrite it.
        const int keptError = ioctl(kept, VIDIOC_QUERYCAP, &capability) < 0 ? errno : 0;
        seen.push_back({node, ListCategory(false).size(),
                        access((bed_.Root() + "/dev/video" + std::to_string(node)).c_str(), F_OK) == 0,
                        keptError});
    });
    bed_.UnplugUsbCamera(spec);
    // The hook refers to locals of this test, so it must not outlive them; the second Plug below
    // also runs without it.
    bed_.OnUevent(nullptr);
    ASSERT_EQ(seen.size(), 2u);
    for (const Seen &at : seen) {
        SCOPED_TRACE("the removal of video" + std::to_string(at.node));
        EXPECT_EQ(at.listed, 0u);
        EXPECT_FALSE(at.nodeFile);
        EXPECT_EQ(at.keptError, ENODEV);
    }
    EXPECT_EQ(seen[0].node, spec.captureNode);
    EXPECT_EQ(seen[1].node, spec.metadataNode);
    EXPECT_EQ(close(kept), 0);

    // 7 differs from the 1 of the first plug and from the 0 that the request starts with, so
    // reading 7 proves that the new driver answered.
    Plug(spec, 7);
    ASSERT_EQ(ListCategory(false).size(), 1u);
    const int again = open("/dev/video0", O_RDWR | O_CLOEXEC);
    ASSERT_GE(again, 0);
    v4l2_control brightness{V4L2_CID_BRIGHTNESS, 0};
    EXPECT_EQ(ioctl(again, VIDIOC_G_CTRL, &brightness), 0) << std::strerror(errno);
    EXPECT_EQ(brightness.value, 7);
    close(again);
}

TEST_F(UvcHotplugTest, ListFollowPrintsTheCameraComingAndGoing) {
    Background follow(bed_.Root(), {"list", "--follow"});
    // The empty listing must be out before the plug; otherwise the camera could be part of the
    // first listing and the "+" line would not come.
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
        // Has a scope of its own because keep writes to the same two files.
        Background save(bed_.Root(), {"profile", "save"});
        ASSERT_TRUE(save.Prints("profile save: port:1-1 default")) << save.Err();
        // Waits for the program's own exit, so the profile is complete before keep reads it.
        save.Stop(0);
    }
    Background keep(bed_.Root(), {"--json", "keep"});
    ASSERT_TRUE(keep.Prints("\"action\":\"applied\"")) << keep.Err();
    // The "gone" line is awaited before the next plug, so that keep cannot take the two changes
    // for one.
    bed_.UnplugUsbCamera(spec);
    ASSERT_TRUE(keep.Prints("\"action\":\"gone\"")) << keep.Err();

    // 5 differs from the saved 128, so the 128 read back below can only have been written by keep.
    FakeNode &again = Plug(spec, 5);  // as new: the driver's default
    // Counts the lines, since the one from the first plug is still in the output and would satisfy
    // a plain search.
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

// serve's event stream while the camera comes, is changed by another
// program (its driver value, behind the panel's back) and goes.
TEST_F(UvcHotplugTest, ThePanelsStreamTellsOfThePlugTheValueAndTheUnplug) {
    // Port 0 lets the system choose a free one, which the first line of output then reports along
    // with the token.
    Background serve(bed_.Root(), {"--json", "serve", "--port", "0"});
    ASSERT_TRUE(serve.Prints("\"token\"")) << serve.Err();
    const nlohmann::json started = nlohmann::json::parse(serve.Out().substr(0, serve.Out().find('\n')));
    EventStream events(started.at("port").get<int>(), started.at("token").get<std::string>(), "port:1-1");
    // Shows that the stream is live before the plug, so the plug has to arrive as a change.
    ASSERT_TRUE(events.Shows("event: state\n")) << events.Received();

    const CameraSpec spec;
    FakeNode &camera = Plug(spec, 20);
    ASSERT_TRUE(events.Shows("\"change\":\"added\",\"device\":\"port:1-1\"")) << events.Received();
    // Without the pause the panel's first reading could already be 99, and there would be no
    // change to tell.
    std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a first reading to compare with
    camera.SetControl(V4L2_CID_BRIGHTNESS, 99);
    // The text runs to the closing braces, so the event must carry the changed control and no
    // other.
    ASSERT_TRUE(events.Shows("event: values\ndata: {\"device\":\"port:1-1\",\"values\":{\"pu.brightness\":99}}"))
        << events.Received();
    bed_.UnplugUsbCamera(spec);
    ASSERT_TRUE(events.Shows("\"change\":\"removed\",\"device\":\"port:1-1\"")) << events.Received();
    // The event stream is still connected here, so serve must end cleanly with a client attached.
    EXPECT_EQ(serve.Stop(SIGINT), 0) << serve.Err();
}

}  // namespace
