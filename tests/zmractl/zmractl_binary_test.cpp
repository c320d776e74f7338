// The built zmractl run as a user runs it: a separate process with its own
// simulated cameras (--sim), standard input, output, error and exit status.
#include "test_files.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Starts the built zmractl with posix_spawn and judges it by what a shell would see: exit status,
// standard output and standard error, plus the files it leaves. Start writes the input to a file,
// points the child's descriptors at files of the test's directory and returns the process id; Wait
// reaps that process and reads the files back; Run joins the two. Tests that must send a signal or
// bend standard output call Start and Wait themselves. The shared state is dir_, which belongs to
// one test, so Start must come before Wait and one child runs at a time.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace zmractl::test;

// What one process left behind. Wait fills it in; -1 is no status a process can end with, so a
// Finished that was not filled in cannot pass for success.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

class ZmractlBinary : public ::testing::Test {
protected:
    // The directory's name is made of the process id and the test's name, so an earlier process
    // with the same id may have left one behind. It is emptied first, because tests here check
    // that certain files are absent.
    void SetUp() override {
        dir_ = TestDirectory("zmractl_binary_");
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Starts zmractl ARGS with `input` as standard input and the output
    // going to files of the test's directory; standard output goes to
    // `stdoutPath` instead when given, and is closed when that is empty.
    // With `openFiles`, zmractl runs under "ulimit -n openFiles".
    pid_t Start(const std::vector<std::string> &args, const std::string &input = {},
                std::optional<std::string> stdoutPath = std::nullopt, int openFiles = 0) {
        // Input goes through a file, not a pipe, so the child meets the end of input right after
        // these bytes and the test cannot block on writing. With no input the file is empty: a
        // command that reads standard input then sees its end at once and does not wait for a
        // terminal.
        WriteFile(dir_ / "stdin", input);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, (dir_ / "stdin").c_str(), O_RDONLY, 0);
        // Three cases: no value means the file "stdout" that Wait reads back, an empty string
        // means that descriptor 1 is closed in the child, and anything else is the path to open,
        // such as /dev/full.
        const std::string out = stdoutPath.value_or((dir_ / "stdout").string());
        if (out.empty()) {
            posix_spawn_file_actions_addclose(&actions, 1);
        } else {
            posix_spawn_file_actions_addopen(&actions, 1, out.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0644);
        }
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> line = {ZMRACTL_PATH};
        line.insert(line.end(), args.begin(), args.end());
        if (openFiles > 0) {
            // The shell takes the word after the script as $0 and the rest as "$@", so the zmractl
            // path lands in $0 and its arguments pass through unsplit. exec replaces the shell,
            // which keeps the process id: the pid returned is zmractl's own, for Wait as for kill.
            // If ulimit fails, && keeps zmractl from running without the limit.
            line.insert(line.begin(), {"/bin/sh", "-c",
                                       "ulimit -n " + std::to_string(openFiles) + " && exec \"$0\" \"$@\""});
        }
        std::vector<char *> argv;
        // argv holds bare pointers into the strings of `line`, so `line` must be complete before
        // this loop and must outlive the posix_spawn call. The null pointer after the last
        // argument ends the list.
        for (std::string &arg : line) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn does not search PATH, so argv[0] has to be a path to the program. It reports
        // failure by its return value, not through errno, and 0 is success.
        const int spawned =
            posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0);
        return pid;
    }

    // Blocks until the child has ended and reads the files after that, so the text is complete. It
    // must be called once for each Start; otherwise the ended child stays a zombie and its output
    // is not checked.
    Finished Wait(pid_t pid) {
        int raw = 0;
        EXPECT_EQ(waitpid(pid, &raw, 0), pid);
        Finished finished;
        // Folds both ways of ending into one number, as a shell does: exit status 3 stays 3, while
        // death by SIGINT (2) becomes 130 and by SIGTERM (15) becomes 143.
        finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        // When Start sent standard output elsewhere or closed it, there is no file "stdout" in the
        // directory, and `out` stays empty.
        if (fs::exists(dir_ / "stdout")) finished.out = FileText(dir_ / "stdout");
        finished.err = FileText(dir_ / "stderr");
        return finished;
    }

    Finished Run(const std::vector<std::string> &args, const std::string &input = {}) {
        return Wait(Start(args, input));
    }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// The "+" words split one command line into commands that run in order on the same simulated
// camera, so each reading shows what the set before it left. The values are ones the camera can
// hold exactly: 25 ms is 600 lines at 24 lines a millisecond, 2.5 is one doubling times 1 + 4/16,
// and the colour gains are 64, 80 and 96 sixty-fourths.
TEST_F(ZmractlBinary, TourOfTheControlsOnTheSimulatedCamera) {
    const Finished result =
        Run({"--sim",      "list",     "+",    "ae",   "off", "+",          "exposure", "25",
             "+",          "exposure", "+",    "gain", "2.5", "+",          "gain",     "+",
             "color-gain", "1",        "1.25", "1.5",  "+",   "color-gain", "+",        "accel"});
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out,
              "INDEX  IDENTITY  PORT  SERIAL  NODE  NAME\n"
              "0      sim:1     -     -       -     zMRA Simulated Camera:vid_1d6b pid_0102\n"
              "ae: set off (the library cannot read it back)\n"
              "exposure: set 25 ms → camera holds 25 ms\n"
              "exposure: 25 ms\n"
              "gain: set 2.5 → camera holds 2.5\n"
              "gain: 2.5\n"
              "color-gain: set 1 1.25 1.5 → camera holds 1 1.25 1.5\n"
              "color-gain: 1 1.25 1.5\n"
              "accel: 12 -3 255\n");
    EXPECT_EQ(result.err, "");
}

struct StatusCase {
    const char *name;
    std::vector<std::string> args;
    int status;
    // Null makes the test skip the comparison, which suits the long help text. An empty string is
    // a real demand: nothing may be printed.
    const char *stdoutText;  // exact, or null to skip
    // Must not be null, since it goes straight into std::string::find. An empty string is found in
    // any text, so "" asks nothing of standard error.
    const char *stderrPart;  // contained
};

// GoogleTest finds this overload by the argument's type and uses it to show the parameter; without
// it a failure would print the struct as raw bytes.
void PrintTo(const StatusCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlBinaryStatus : public ZmractlBinary,
                            public ::testing::WithParamInterface<StatusCase> {};

TEST_P(ZmractlBinaryStatus, ExitsWithTheDocumentedStatus) {
    const Finished result = Run(GetParam().args);
    EXPECT_EQ(result.status, GetParam().status) << result.err;
    if (GetParam().stdoutText != nullptr) {
        EXPECT_EQ(result.out, GetParam().stdoutText);
    }
    EXPECT_NE(result.err.find(GetParam().stderrPart), std::string::npos) << result.err;
}

// Cases without --sim rely on the machine having no camera attached. A missing camera has two
// statuses: an index outside the table (--device 0 with nothing listed) is bad input, 2, while an
// identity that is not listed (sim:3 of two) is a camera gone, 6. The lambda makes the case name
// part of the test name, so names must be unique and hold letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlBinaryStatus,
    ::testing::Values(
        StatusCase{"NoCamerasWithoutSim", {"list"}, 0, "no cameras found\n", ""},
        StatusCase{"ThreeSimulatedCameras",
                   {"--sim", "3", "list"},
                   0,
                   "INDEX  IDENTITY  PORT  SERIAL  NODE  NAME\n"
                   "0      sim:1     -     -       -     zMRA Simulated Camera #1:vid_1d6b pid_0102\n"
                   "1      sim:2     -     -       -     zMRA Simulated Camera #2:vid_1d6b pid_0102\n"
                   "2      sim:3     -     -       -     zMRA Simulated Camera #3:vid_1d6b pid_0102\n",
                   ""},
        StatusCase{"ControlWithoutACamera",
                   {"exposure"},
                   2,
                   "",
                   "zmractl: exposure: --device 0: there is no camera 0; no cameras are listed "
                   "(--sim gives a simulated one)"},
        StatusCase{"SimulatedCameraGone",
                   {"--sim", "2", "--device", "sim:3", "gpio", "1"},
                   6,
                   "",
                   "zmractl: gpio: camera gone: sim:3 is no longer listed"},
        StatusCase{"SecondSimulatedCamera",
                   {"--sim", "2", "--device", "1", "gpio", "1"},
                   0,
                   "gpio 1: 1 (0x01)\n",
                   ""},
        StatusCase{"CameraRefuses",
                   {"--sim", "lock", "--code", "7"},
                   1,
                   "",
                   "zmractl: lock: wrong guard code (-25)"},
        StatusCase{
            "BadValue", {"--sim", "gain", "x"}, 2, "", "zmractl: gain: 'x' is not a number\n"},
        StatusCase{"TooManySimulatedCameras", {"--sim", "11", "list"}, 2, "", "--sim"},
        StatusCase{"MissingFile",
                   {"--sim", "flash", "write", "/nonexistent/flash.bin"},
                   3,
                   "",
                   "no such file"},
        StatusCase{"LibraryMissing",
                   {"--sim", "--library", "/nonexistent/lib.so", "list"},
                   4,
                   "",
                   "cannot load the library"},
        StatusCase{"Help", {"--help"}, 0, nullptr, ""}),
    [](const ::testing::TestParamInfo<StatusCase> &info) { return std::string(info.param.name); });

TEST_F(ZmractlBinary, HelpDocumentsCommandsAndExitStatuses) {
    const Finished result = Run({"--help"});
    ASSERT_EQ(result.status, 0);
    for (const char *part : {"Usage: zmractl [OPTIONS] COMMAND", "--sim", "--json", "flash", "run",
                             "Exit status: 0 success; 1 the camera or library failed"}) {
        EXPECT_NE(result.out.find(part), std::string::npos) << part;
    }
}

TEST_F(ZmractlBinary, ScriptFromStandardInput) {
    // Both lines run in one process on one camera, so the second reads the 60 (0x3c) that the
    // first wrote. The comment line prints nothing.
    const Finished result = Run({"--sim", "run", "-"}, "gpio 2 0x3c\ngpio 2\n# done\n");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "gpio 2: set 60 (0x3c) → camera holds 60 (0x3c)\ngpio 2: 60 (0x3c)\n");
}

TEST_F(ZmractlBinary, JsonLines) {
    const Finished result = Run({"--sim", "--json", "pu", "brightness", "+", "accel"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::string first, second;
    // Stops the test unless there are two lines, because parsing an empty string below would
    // throw. The objects are compared after parsing, so the order of keys and the blanks do not
    // matter.
    ASSERT_TRUE(std::getline(lines, first) && std::getline(lines, second)) << result.out;
    EXPECT_EQ(
        nlohmann::json::parse(first),
        nlohmann::json::parse(
            R"({"ok":true,"schema":1,"command":"pu","action":"get","name":"pu.brightness","id":0,
                "property":"brightness","value":10,"device":"sim:1"})"));
    EXPECT_EQ(nlohmann::json::parse(second),
              nlohmann::json::parse(
                  R"({"ok":true,"schema":1,"command":"accel","values":[12,-3,255],"device":"sim:1"})"));
}

TEST_F(ZmractlBinary, FlashFileRoundTrip) {
    std::string bytes;
    // Because 7 is odd, the 256 steps give every byte value once: 3, 10, 17 and so on to 255 at i
    // = 36, then 6 at i = 37. The file thus holds zero bytes, line ends and bytes above 0x7F,
    // which a text-mode copy or a C string would damage.
    for (int i = 0; i < 256; ++i) bytes += static_cast<char>((i * 7 + 3) & 0xFF);
    WriteFile(dir_ / "in.bin", bytes);
    const Finished result =
        Run({"--sim", "flash", "write", Path("in.bin"), "+", "flash", "read", Path("out.bin")});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FileText(dir_ / "out.bin"), bytes);
}

TEST_F(ZmractlBinary, CtrlCEndsTheLiveViewAndTheRunGoesOn) {
    const pid_t pid = Start({"--sim", "accel", "--watch", "--rate", "50", "+", "gpio", "1"});
    // Wait for the first reading, then interrupt.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // FileText gives an empty string while the child has not yet created the file, so the loop
    // simply goes on. The deadline keeps a silent child from hanging the test. Without this wait
    // the signal could arrive before the live view has begun.
    while (FileText(dir_ / "stdout").find("accel:") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(kill(pid, SIGINT), 0);
    const Finished result = Wait(pid);
    EXPECT_EQ(result.status, 0) << result.err;
    std::istringstream lines(result.out);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    ASSERT_GE(all.size(), 2u) << result.out;
    EXPECT_NE(all.front().find("Z  accel: 12 -3 255"), std::string::npos) << all.front();
    // The gpio reading comes after "+", so having it as the last line shows that the interrupt
    // ended the watch and not the whole run.
    EXPECT_EQ(all.back(), "gpio 1: 1 (0x01)");
}

// ---- Output that cannot be written, many files, signals ----

struct UnwritableCase {
    const char *name;
    const char *stdoutPath;  // empty: closed
    std::vector<std::string> args;
};

void PrintTo(const UnwritableCase &c, std::ostream *os) {
    *os << c.name;
}

class ZmractlBinaryUnwritable : public ZmractlBinary,
                                public ::testing::WithParamInterface<UnwritableCase> {};

TEST_P(ZmractlBinaryUnwritable, IsAFileErrorToldOnStandardError) {
    // The path is wrapped in std::string so that the optional holds a value even when the text is
    // empty. An empty value means closed; no value at all would mean the usual output file.
    const Finished result = Wait(Start(GetParam().args, {}, std::string(GetParam().stdoutPath)));
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find("standard output cannot be written"), std::string::npos)
        << result.err;
}

// On Linux /dev/full opens normally and fails on writing, as a full disk does, so the error shows
// up only when output is written or flushed. A closed descriptor 1 is the other way for output to
// fail. Both must give status 3 in text, JSON and raw flash output.
INSTANTIATE_TEST_SUITE_P(
    Table, ZmractlBinaryUnwritable,
    ::testing::Values(UnwritableCase{"ListToAFullDevice", "/dev/full", {"list"}},
                      UnwritableCase{"DumpToAFullDevice", "/dev/full", {"--sim", "flash", "dump"}},
                      UnwritableCase{"JsonToAFullDevice", "/dev/full", {"--sim", "--json", "gpio", "1"}},
                      UnwritableCase{"ListToAClosedOutput", "", {"list"}},
                      UnwritableCase{"JsonToAClosedOutput", "", {"--sim", "--json", "gpio", "1"}},
                      UnwritableCase{"FlashToAClosedOutput", "", {"--sim", "flash", "read", "-"}}),
    [](const ::testing::TestParamInfo<UnwritableCase> &info) {
        return std::string(info.param.name);
    });

// Looks at the directory itself, not below it, for names that contain ".partial-", the mark of a
// flash read that has not been finished.
std::vector<fs::path> PartialFiles(const fs::path &dir) {
    std::vector<fs::path> partial;
    for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".partial-") != std::string::npos) {
            partial.push_back(entry.path());
        }
    }
    return partial;
}

TEST_F(ZmractlBinary, SixtyOneFlashReadsRunUnderSixtyFourOpenFiles) {
    std::string script;
    // The three standard streams leave 61 of the 64 descriptors, so a run that kept one file open
    // for each of these 61 reads would have none left for the script or anything else. The files
    // are f0 to f60, and the check of f60 shows that the last read was reached.
    for (int i = 0; i < 61; ++i) script += "flash read " + Path("f" + std::to_string(i)) + "\n";
    WriteFile(dir_ / "script.txt", script);
    const Finished result = Wait(Start({"--sim", "run", Path("script.txt")}, {}, std::nullopt, 64));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(FileText(dir_ / "f60").size(), 256u);
    EXPECT_TRUE(PartialFiles(dir_).empty());
}

TEST_F(ZmractlBinary, SignalDuringAScriptLeavesNoPartialFile) {
    for (int signal : {SIGINT, SIGTERM}) {
        std::string script;
        // Many reads of one target keep zmractl busy replacing the same file, so that a signal is
        // likely to fall while one of them is under way.
        for (int i = 0; i < 2000; ++i) script += "flash read " + Path("same.bin") + "\n";
        WriteFile(dir_ / "script.txt", script);
        const pid_t pid = Start({"--sim", "run", Path("script.txt")});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!fs::exists(dir_ / "same.bin") && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_EQ(kill(pid, signal), 0);
        const Finished result = Wait(pid);
        // Wait gives 128 plus the number for a process killed by a signal, so SIGINT must show as
        // 130 and SIGTERM as 143; an ordinary exit with 0 or 1 would fail here.
        EXPECT_EQ(result.status, 128 + signal) << result.err;
        EXPECT_TRUE(PartialFiles(dir_).empty()) << "signal " << signal;
        EXPECT_EQ(FileText(dir_ / "same.bin").size(), 256u) << "the old file stays whole";
    }
}

TEST_F(ZmractlBinary, UnbalancedQuoteIsAParseErrorWithTheLine) {
    const Finished result = Run({"--sim", "run", "-"}, "gpio 2 7\npu \"white balance 5000\n");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "zmractl: <stdin>:2: a double quote is not closed\n");
    // The first line is sound, yet it prints nothing: the whole script is split and checked before
    // its first line runs.
    EXPECT_EQ(result.out, "");
}

}  // namespace

TEST_F(ZmractlBinary, SnapshotWritesOneJpegOfTheCameraNamed) {
    const Finished written = Run({"--sim", "2", "snapshot", "-d", "sim:2", Path("two.jpg")});
    ASSERT_EQ(written.status, 0) << written.err;
    EXPECT_NE(written.out.find("snapshot: 640x480 JPEG of sim:2"), std::string::npos) << written.out;
    const std::string jpeg = FileText(dir_ / "two.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    // A JPEG begins with the bytes FF D8 and ends with FF D9, so the two checks catch a file with
    // something in front of the picture or cut short. The size check above keeps size() - 2 from
    // wrapping round.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");

    const Finished piped = Run({"--sim", "snapshot", "--size", "1280x720", "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(piped.out.substr(0, 2), "\xFF\xD8");
    // 1280x720 has three times the pixels of the 640x480 picture taken first, so its JPEG is
    // expected to be larger; equal sizes would hint that --size was ignored.
    EXPECT_GT(piped.out.size(), jpeg.size());

    const Finished unknown = Run({"--sim", "snapshot", "-d", "sim:5", Path("none.jpg")});
    EXPECT_EQ(unknown.status, 6);  // a camera gone
    EXPECT_NE(unknown.err.find("camera gone: sim:5"), std::string::npos) << unknown.err;
    EXPECT_FALSE(fs::exists(dir_ / "none.jpg"));
    const Finished badSize = Run({"--sim", "snapshot", "--size", "320x240", Path("none.jpg")});
    EXPECT_EQ(badSize.status, 2);
}

TEST_F(ZmractlBinary, WatchMeanLumaFollowsTheExposure) {
    // Automatic exposure and white balance are switched off first, so that the set exposure alone
    // decides the brightness: two samples at 10 ms, then one at 30 ms.
    const Finished result = Run({"--sim", "--json", "ae", "off", "+", "awb", "off", "+", "exposure", "10", "+",
                                 "watch", "mean-luma,exposure", "--count", "2", "+", "exposure", "30", "+",
                                 "watch", "mean-luma", "--count", "1"});
    ASSERT_EQ(result.status, 0) << result.err;
    std::vector<double> means;
    std::istringstream lines(result.out);
    for (std::string line; std::getline(lines, line);) {
        const nlohmann::json sample = nlohmann::json::parse(line);
        // The sets print JSON lines too, so the command name picks out the samples. 2 + 1 samples
        // make the three means expected below.
        if (sample.value("command", "") == "watch") means.push_back(sample["values"]["mean-luma"].get<double>());
    }
    ASSERT_EQ(means.size(), 3u) << result.out;
    EXPECT_NEAR(means[0], means[1], 1.0);  // AE off: the picture holds still
    EXPECT_GT(means[2], means[1] + 20);
}
