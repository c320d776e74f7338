// A fake uvcvideo camera whose V4L2 node gives ranges as a real one does,
// for a program run as its child:
//   ranged_camera_host STATE -- PROGRAM [ARGS...]
// builds a umockdev testbed holding one USB camera (serial ZR0001, the
// simulated camera behind its extension unit) whose node answers
// VIDIOC_QUERYCTRL and VIDIOC_QUERYMENU with the ranges of kControls, then
// runs PROGRAM with this program's standard streams under umockdev's
// preload library, so that its /sys, /dev and ioctls reach the testbed
// through the real open and ioctl calls. While PROGRAM runs, STATE (a JSON
// file, replaced whole on each change) says what the camera saw:
//   {"controls": {"brightness": 12, ...},
//    "writes": [{"set": [["brightness", 20]], "error": 0}, ...]}
// the V4L2 controls' values, and each VIDIOC_S_CTRL or VIDIOC_S_EXT_CTRLS
// in order with its controls and the errno answered. SIGINT and SIGTERM go
// on to PROGRAM; ends with PROGRAM's exit status.
#include "uvc_testbed.h"

#include <linux/videodev2.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::IoctlRecord;

struct RangedControl {
    const char *name;  // V4L2's name of the control, as STATE names it
    uint32_t cid;
    FakeNode::ControlRange range;
    int32_t value;  // what the camera holds at the start: not its default
};

// Ranges of the kinds real cameras give: a signed one, one with a step
// that does not start at 0, a colour temperature in steps of 10 with its
// automatic companion (on at the start, as cameras power up), a menu.
const RangedControl kControls[] = {
    {"brightness", V4L2_CID_BRIGHTNESS, {V4L2_CTRL_TYPE_INTEGER, -64, 64, 1, 0, 0, {}}, 12},
    {"gain", V4L2_CID_GAIN, {V4L2_CTRL_TYPE_INTEGER, 16, 240, 8, 64, 0, {}}, 96},
    {"white_balance_temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE,
     {V4L2_CTRL_TYPE_INTEGER, 2800, 6500, 10, 4600, 0, {}}, 4000},
    {"white_balance_automatic", V4L2_CID_AUTO_WHITE_BALANCE, {V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, 0, {}}, 1},
    {"power_line_frequency", V4L2_CID_POWER_LINE_FREQUENCY,
     {V4L2_CTRL_TYPE_MENU, 0, 2, 1, 2, 0, {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}}, 1},
};

// The other controls the testbed's camera has (its automatic modes).
struct Named {
    const char *name;
    uint32_t cid;
};
const Named kOtherNames[] = {
    {"auto_exposure", V4L2_CID_EXPOSURE_AUTO},
    {"focus_automatic_continuous", V4L2_CID_FOCUS_AUTO},
    {"hue_auto", V4L2_CID_HUE_AUTO},
};

constexpr auto kPollInterval = std::chrono::milliseconds(10);

std::string NameOf(uint32_t cid) {
    for (const RangedControl &control : kControls)
        if (control.cid == cid) return control.name;
    for (const Named &other : kOtherNames)
        if (other.cid == cid) return other.name;
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", cid);
    return text;
}

// The writes among the node's ioctls.
void AddWrites(const std::vector<IoctlRecord> &records, nlohmann::json &writes) {
    for (const IoctlRecord &record : records) {
        std::vector<std::pair<uint32_t, int32_t>> set;
        if (record.request == VIDIOC_S_CTRL) set = {{record.cid, record.value}};
        else if (record.request == VIDIOC_S_EXT_CTRLS) set = record.controls;
        else continue;
        nlohmann::json each = nlohmann::json::array();
        for (const auto &[cid, value] : set) each.push_back({NameOf(cid), value});
        writes.push_back({{"set", each}, {"error", record.error}});
    }
}

nlohmann::json ControlValues(const FakeNode &node) {
    nlohmann::json values = nlohmann::json::object();
    for (const RangedControl &control : kControls) values[control.name] = node.Control(control.cid).value_or(0);
    for (const Named &other : kOtherNames) {
        if (const std::optional<int32_t> value = node.Control(other.cid)) values[other.name] = *value;
    }
    return values;
}

// The values, with the writes taken from the log into `writes`, as they
// were at one moment: the values are read before the log is taken (every
// write they show is in it) and again after it, until they are the same
// (every write in it shows in them).
nlohmann::json Snapshot(FakeNode &node, nlohmann::json &writes) {
    nlohmann::json values = ControlValues(node);
    for (;;) {
        AddWrites(node.TakeLog(), writes);
        nlohmann::json after = ControlValues(node);
        if (after == values) return values;
        values = std::move(after);
    }
}

// Replaced whole: a reader never sees half a file.
bool WriteState(const std::string &path, const std::string &text) {
    const std::string partial = path + ".partial";
    {
        std::ofstream file(partial, std::ios::trunc);
        file << text << '\n';
        if (!file) return false;
    }
    return std::rename(partial.c_str(), path.c_str()) == 0;
}

volatile sig_atomic_t child = 0;

void PassOn(int signal) {
    if (child > 0) kill(child, signal);
}

pid_t Start(char **argv) {
    const pid_t pid = fork();
    if (pid == 0) {
        // Gone with this process, which holds its camera.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        execv(argv[0], argv);
        // Only what is safe between fork and exec: the testbed has threads.
        const char failed[] = "ranged_camera_host: cannot run the program\n";
        (void)!write(STDERR_FILENO, failed, sizeof failed - 1);
        _exit(127);
    }
    return pid;
}

int ExitStatus(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

int main(int argc, char **argv) {
    if (argc < 4 || std::strcmp(argv[2], "--") != 0) {
        std::fprintf(stderr, "usage: ranged_camera_host STATE -- PROGRAM [ARGS...]\n");
        return 2;
    }
    // umockdev builds the testbed through the paths its preload library
    // reroutes, and the child inherits it: started without it, this
    // program starts itself again with it.
    const char *preloaded = std::getenv("LD_PRELOAD");
    if (preloaded == nullptr || std::strstr(preloaded, "libumockdev-preload") == nullptr) {
        setenv("LD_PRELOAD", ZMRA_UVC_PRELOAD, 1);
        char self[PATH_MAX] = {};
        if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) execv(self, argv);
        std::perror("ranged_camera_host: cannot start itself under umockdev's preload library");
        return 1;
    }
    const std::string statePath = argv[1];
    unsetenv("ZMRA_SIM");

    zmra::test::UvcTestbed bed;
    CameraSpec spec;
    spec.serial = "ZR0001";
    FakeNode &node = bed.AddUsbCamera(spec);
    for (const RangedControl &control : kControls) {
        node.SetControl(control.cid, control.value);
        node.SetControlRange(control.cid, control.range);
    }

    struct sigaction passOn {};
    passOn.sa_handler = PassOn;
    sigaction(SIGINT, &passOn, nullptr);
    sigaction(SIGTERM, &passOn, nullptr);
    const pid_t pid = Start(argv + 3);
    if (pid < 0) {
        std::perror("ranged_camera_host: fork");
        return 1;
    }
    child = pid;

    nlohmann::json writes = nlohmann::json::array();
    std::string written;
    int raw = 0;
    for (bool running = true; running;) {
        const pid_t ended = waitpid(pid, &raw, WNOHANG);
        running = ended == 0 || (ended < 0 && errno == EINTR);
        const nlohmann::json values = Snapshot(node, writes);
        const std::string state = nlohmann::json{{"controls", values}, {"writes", writes}}.dump();
        if (state != written && WriteState(statePath, state)) written = state;
        if (running) std::this_thread::sleep_for(kPollInterval);
    }
    return ExitStatus(raw);
}
