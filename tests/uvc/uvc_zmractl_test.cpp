// zmractl against a fake uvcvideo camera: the built binary run as a user
// runs it (its /sys, /dev and ioctls rerouted into this test's testbed),
// and, for a node the user may not open, the same code run in this process.
#include "uvc_fixture.h"
#include "cli/zmractl.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <sstream>

// The child gets this process's environment through this pointer, and with it umockdev's preload
// and testbed settings, without which it would see the real /sys and /dev.
extern char **environ;

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::UvcTest;
using zmra::test::WithoutPermissionOverride;

// The outcome of one zmractl run. Run folds a death by signal into status as well, so a crash
// can't pass for one of the tool's own exit codes.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

class UvcZmractlTest : public UvcTest {
protected:
    // A file that can't be opened reads as an empty string, so a missing output shows up in the
    // caller's text comparison.
    std::string ReadFile(const std::string &path) {
        std::ifstream file(path);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }

    // Runs the built binary as a child and waits for it. Its stdout and stderr go to files, not
    // pipes, so the child can't block on a full pipe while waitpid holds this process. Each call
    // truncates and reuses the same two files, which is why their text is copied into the result
    // before returning.
    Finished Run(std::vector<std::string> args) {
        const std::string out = bed_.Root() + "/zmractl.out";
        const std::string err = bed_.Root() + "/zmractl.err";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // The program path becomes argv[0]. It goes in before the pointers are collected, since a
        // later insertion could move the strings and leave argv dangling.
        args.insert(args.begin(), ZMRACTL_PATH);
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, ZMRACTL_PATH, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
        Finished finished;
        // The shell's convention for signals: a child killed by SIGSEGV (11) gives 128 + 11 = 139,
        // well away from the 0, 1 and 2 the tests expect.
        finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        finished.out = ReadFile(out);
        finished.err = ReadFile(err);
        return finished;
    }

    // Runs the tool's code in this process, so that capabilities dropped here apply to it; a child
    // executed as root would get them back at exec. No program name is put in front, unlike in
    // Run.
    static Finished RunHere(std::vector<std::string> args) {
        args.insert(args.begin(), {"--library", ZMRA_LIBRARY_PATH});
        std::istringstream in;
        std::ostringstream out, err, diagnostics;
        // Text written straight to std::cerr bypasses the console's err stream, so it is caught
        // separately. The old buffer must be back before diagnostics is destroyed, or std::cerr
        // would point at a dead one. In the result this text follows all of the console's,
        // whatever order they were written in.
        std::streambuf *standardError = std::cerr.rdbuf(diagnostics.rdbuf());
        zmractl::Console console{in, out, err};
        Finished finished;
        finished.status = zmractl::RunZmractl(args, console);
        std::cerr.rdbuf(standardError);
        finished.out = out.str();
        finished.err = err.str() + diagnostics.str();
        return finished;
    }
};

TEST_F(UvcZmractlTest, ListsReadsExposureAndSetsBrightness) {
    CameraSpec spec;
    spec.serial = "ZS0042";
    FakeNode &camera = bed_.AddUsbCamera(spec);
    camera.SetControl(V4L2_CID_BRIGHTNESS, 128);

    Finished list = Run({"list"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, "INDEX  IDENTITY       PORT  SERIAL  NODE         NAME\n"
                        "0      serial:ZS0042  1-1   ZS0042  /dev/video0  zMRA USB Camera:vid_1d6b pid_0102\n");
    Finished json = Run({"--json", "list"});
    // JSON escapes each backslash, so the raw string holds them doubled: the path itself begins
    // with two backslashes, a question mark and one more backslash.
    EXPECT_THAT(json.out, HasSubstr(R"("device_path":"\\\\?\\usb#vid_1d6b&pid_0102&mi_00#ZS0042#)"));

    // By its serial, its port and its node alike.
    for (const char *device : {"serial:ZS0042", "ZS0042", "1-1", "/dev/video0"}) {
        Finished exposure = Run({"-d", device, "exposure"});
        EXPECT_EQ(exposure.status, 0) << device << ": " << exposure.err;
    }

    // No -d here: with a single camera connected the command finds it by itself.
    Finished exposure = Run({"exposure"});
    EXPECT_EQ(exposure.status, 0) << exposure.err;
    EXPECT_EQ(exposure.out, "exposure: 20 ms\n");
    EXPECT_FALSE(camera.Camera().RegisterOps().empty()) << "the reads reached the camera";

    Finished brightness = Run({"pu", "brightness", "10"});
    EXPECT_EQ(brightness.status, 0) << brightness.err;
    EXPECT_EQ(brightness.out, "pu brightness (0): set 10 \u2192 camera holds 10\n");
    EXPECT_EQ(camera.Control(V4L2_CID_BRIGHTNESS), 10);
}

// The standard properties' ranges come from the node (VIDIOC_QUERYCTRL and
// VIDIOC_QUERYMENU); a value outside them is refused before it is written.
TEST_F(UvcZmractlTest, ControlsShowTheSystemsRangesAndSetsKeepToThem) {
    FakeNode &camera = bed_.AddUsbCamera(CameraSpec());
    camera.SetControl(V4L2_CID_BRIGHTNESS, 128);
    // The braces fill ControlRange in field order: type, minimum, maximum, step, default, flags,
    // menu.
    camera.SetControlRange(V4L2_CID_BRIGHTNESS, {V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, 0, {}});
    camera.SetControl(V4L2_CID_POWER_LINE_FREQUENCY, 1);
    camera.SetControlRange(V4L2_CID_POWER_LINE_FREQUENCY,
                           {V4L2_CTRL_TYPE_MENU, 0, 2, 1, 2, 0, {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}});
    camera.SetControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600);
    camera.SetControlRange(V4L2_CID_WHITE_BALANCE_TEMPERATURE,
                           {V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600, V4L2_CTRL_FLAG_INACTIVE, {}});
    camera.SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 1);
    camera.SetControlRange(V4L2_CID_AUTO_WHITE_BALANCE, {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, {}});

    Finished controls = Run({"controls"});
    EXPECT_EQ(controls.status, 0) << controls.err;
    EXPECT_THAT(controls.out, HasSubstr("pu.brightness (0)                 128  min=0 max=255 step=1 default=128\n"));
    EXPECT_THAT(controls.out, HasSubstr("pu.powerline-frequency (13)       1 (50 Hz)  min=0 max=2 step=1 default=2 "
                                        "menu: 0 Disabled, 1 50 Hz, 2 60 Hz\n"));
    EXPECT_THAT(controls.out, HasSubstr("pu.white-balance (7)              4600  min=2800 max=6500 step=10 "
                                        "default=4600 flags=inactive,auto\n"));
    EXPECT_THAT(controls.out, ::testing::Not(HasSubstr("ct.zoom"))) << "a property the camera lacks";

    Finished json = Run({"--json", "controls"});
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_THAT(json.out, HasSubstr(R"("label":"Power line frequency")"));
    EXPECT_THAT(json.out, HasSubstr(R"("menu":[{"name":"Disabled","value":0},{"name":"50 Hz","value":1})"));

    // 256 is one past the maximum of 255. A value out of range exits with 2, while a property the
    // camera lacks exits with 1 further down.
    Finished outside = Run({"set", "brightness=256"});
    EXPECT_EQ(outside.status, 2);
    EXPECT_THAT(outside.err, HasSubstr("pu.brightness: '256' is outside 0 to 255 (the camera's range)"));
    EXPECT_EQ(camera.Control(V4L2_CID_BRIGHTNESS), 128) << "nothing written";

    // A settings file keeps to the same range: refused whole, before any write.
    const std::string settings = bed_.Root() + "/settings.json";
    ASSERT_EQ(Run({"save", settings}).status, 0);
    std::string document = ReadFile(settings);
    // Finds the saved text exactly as written, so a change in the file's layout stops the test
    // here instead of loading an unedited file.
    const size_t at = document.find("\"pu.brightness\": 128");
    ASSERT_NE(at, std::string::npos) << document;
    document.replace(at, std::string("\"pu.brightness\": 128").size(), "\"pu.brightness\": 300");
    // The temporary stream closes at the end of the statement, so the whole document is on disk
    // before the child opens it.
    std::ofstream(settings, std::ios::trunc) << document;
    // Moves the driver's value away from the 4600 it had at the save. Had load written this
    // setting before refusing brightness, 3000 would be gone.
    camera.SetControl(V4L2_CID_WHITE_BALANCE_TEMPERATURE, 3000);
    Finished load = Run({"load", settings});
    EXPECT_EQ(load.status, 2) << load.out;
    EXPECT_THAT(load.err, HasSubstr("pu.brightness: '300' is outside 0 to 255 (the camera's range)"));
    EXPECT_EQ(camera.Control(V4L2_CID_BRIGHTNESS), 128);
    EXPECT_EQ(camera.Control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 3000) << "no other setting written either";

    Finished inside = Run({"set", "ct.zoom_absolute=5,white_balance_temperature=5000"});
    EXPECT_EQ(inside.status, 1) << "this camera has no zoom";
    // The V4L2 spelling reaches the control listed as pu.white-balance. The fake driver refuses
    // this set with EACCES while automatic white balance is on, so success also means that the
    // companion was switched to manual on the way.
    Finished alias = Run({"set", "white_balance_temperature=5000"});
    EXPECT_EQ(alias.status, 0) << alias.err;
    EXPECT_EQ(camera.Control(V4L2_CID_WHITE_BALANCE_TEMPERATURE), 5000);
}

TEST_F(UvcZmractlTest, SaysWhyACameraCannotBeOpened) {
    bed_.AddUsbCamera(CameraSpec());
    bed_.DenyAccess(0);
    // Stays in force to the end of the test, so it covers both runs below.
    WithoutPermissionOverride asAUser;

    Finished list = RunHere({"list"});
    // Listing still succeeds: the camera keeps its row, identified by port since it has no serial,
    // and the refusal goes to the error text. Only a command that needs the camera open fails.
    EXPECT_EQ(list.status, 0);
    EXPECT_THAT(list.out, HasSubstr("port:1-1  1-1   -       /dev/video0  zMRA USB Camera:vid_1d6b pid_0102\n"));
    EXPECT_THAT(list.err, HasSubstr("zmractl: permission denied on /dev/video0: add the user to the video group\n"));

    Finished exposure = RunHere({"exposure"});
    EXPECT_NE(exposure.status, 0);
    EXPECT_THAT(exposure.err, HasSubstr("permission denied on /dev/video0: add the user to the video group"));
}

// "The camera may not have this property" is said only for a control the
// driver lacks; a refusal the library explained on its debug output is
// something else.
TEST_F(UvcZmractlTest, SaysTheCameraMayLackAPropertyOnlyWhenTheDriverLacksIt) {
    FakeNode &camera = bed_.AddUsbCamera(CameraSpec());
    camera.SetControl(V4L2_CID_BRIGHTNESS, 128);
    // Both faults match brightness alone, skip nothing and never run out (-1). The control itself
    // exists with a value, so a refused set (ERANGE) and a failed read (EIO) can't be mistaken for
    // a missing property.
    camera.InjectFault({VIDIOC_S_CTRL, {}, {}, V4L2_CID_BRIGHTNESS, 0, -1, ERANGE});
    camera.InjectFault({VIDIOC_G_CTRL, {}, {}, V4L2_CID_BRIGHTNESS, 0, -1, EIO});

    Finished refused = Run({"pu", "brightness", "10"});
    EXPECT_NE(refused.status, 0);
    EXPECT_THAT(refused.err, HasSubstr("Out of range"));
    EXPECT_THAT(refused.err, ::testing::Not(HasSubstr("may not have")));
    Finished unreadable = Run({"pu", "brightness"});
    EXPECT_NE(unreadable.status, 0);
    EXPECT_THAT(unreadable.err, HasSubstr("Input/output error"));
    EXPECT_THAT(unreadable.err, ::testing::Not(HasSubstr("may not have")));
    Finished listed = Run({"controls"});
    // The class [^\n]* keeps the match on one line, so another property's failure can't satisfy
    // it.
    EXPECT_THAT(listed.out, ::testing::ContainsRegex("brightness[^\n]*property read failed"));

    // Contrast was never given a value, so the fake driver doesn't have it: the one case where the
    // hint is right.
    Finished missing = Run({"pu", "contrast"});
    EXPECT_NE(missing.status, 0);
    EXPECT_THAT(missing.err, HasSubstr("the camera may not have this property"));
}

}  // namespace
