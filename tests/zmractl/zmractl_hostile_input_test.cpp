// zmractl under hostile input: documents nested to exhaust a stack,
// numbers beyond a double, endless standard input, symbolic links planted
// in shared folders and loops, and signals that end a write half-way. The
// built binary runs as a user runs it, so that a crash shows as its exit
// status; the JSON bounds are also checked in-process, where the control
// panel's API uses them.
#include "serve/serve_api.h"
#include "service/failure.h"
#include "service/json_input.h"
#include "test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// Most cases go through a fixture that writes input files into a folder of its own, spawns the
// built binary with its three standard streams opened on files there, polls for its end, and hands
// back the exit status and both texts as a Finished. Start and Wait are separate so that the
// signal tests can act on the process between the two; Run joins them for the rest. Since the
// stream files have fixed names, one child at a time may run per fixture. A table of texts calls
// the JSON parser directly, and one case hands a body to the panel's handler. SharedFolder builds
// a sticky folder holding links of chosen owners, which takes root.
extern char **environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace zmractl::test;

// Exit statuses as the child process reports them, compared as plain numbers; the in-process table
// compares zmractl::ExitStatus::BadInput instead.
constexpr int kBadInput = 2;
constexpr int kFileError = 3;

// How one run ended. The status is 0 to 255 for a normal exit and 128 plus the signal number for a
// process that a signal ended; -1 is neither, so it marks a result that Wait has not filled in.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// `depth` arrays inside one another.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// `depth` objects inside one another: {"a":{"a":...1...}}
std::string NestedObjects(int depth) {
    std::string text;
    // Each round opens one object and leaves it waiting for its value: a depth of 2 gives
    // {"a":{"a":1}}, with the 1 in the innermost.
    for (int i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
}

// The gain is pasted in as raw JSON text, not quoted or escaped, so a caller can put any value
// there: Nested(2) gives {"schema": 1, "settings": {"gain": [[]]}}. The value itself starts two
// objects deep.
std::string SettingsWith(const std::string &gain) {
    return R"({"schema": 1, "settings": {"gain": )" + gain + "}}";
}

class ZmractlHostileInput : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = TestDirectory("zmractl_hostile_");
        // A run that was killed never reached TearDown, and its leftovers would disturb this one:
        // create_symlink throws on a name that exists, and the signal tests look for leftover
        // files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // zmractl ARGS; standard input from `stdinPath`; run through `sh -c
    // PREFIX` when a prefix (ulimit ...) is given.
    pid_t Start(const std::vector<std::string> &args, const std::string &stdinPath,
                const std::string &shellPrefix = {}) {
        // The child opens descriptors 0, 1 and 2 itself from these actions, so the test's own
        // streams stay as they are. Files need no reader while the child runs: Wait can poll for
        // the end and read them afterwards, whereas a full pipe would block the child.
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, stdinPath.c_str(), O_RDONLY, 0);
        // O_TRUNC matters where one test runs the binary several times: without it, the tail of a
        // longer earlier output would stay behind a shorter one.
        posix_spawn_file_actions_addopen(&actions, 1, (dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, (dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<std::string> line = {ZMRACTL_PATH};
        line.insert(line.end(), args.begin(), args.end());
        // The shell gets the program and its arguments as separate words after the script, where
        // they become $0 and $@, so no argument is parsed or split by the shell. Because of exec
        // the program keeps the pid that Start returns: signals sent to it reach zmractl, and its
        // end is not translated by a shell in between. Limits and ignored signals set by the
        // prefix survive exec, and a prefix that fails starts nothing.
        if (!shellPrefix.empty()) line.insert(line.begin(), {"/bin/sh", "-c", shellPrefix + " && exec \"$0\" \"$@\""});
        std::vector<char *> argv;
        // These pointers lead into the strings of `line`, so they are collected only after the
        // last insertion; a later change to the vector could leave them dangling. The null after
        // them ends the list for posix_spawn.
        for (std::string &arg : line) argv.push_back(arg.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        // posix_spawn returns the error number itself, 0 on success, and does not search PATH, so
        // the first word has to be a path.
        EXPECT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return pid;
    }

    // Its end; one that takes longer than `limit` is killed and fails the
    // test (an unbounded read would otherwise run until memory runs out).
    Finished Wait(pid_t pid, std::chrono::seconds limit = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int raw = 0;
        // With WNOHANG, waitpid returns 0 only while the child still runs; its pid, or -1 on an
        // error, leaves the loop.
        while (waitpid(pid, &raw, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                // The second waitpid blocks until the kill has taken effect and reaps the child,
                // so no zombie or half-written output is left. ADD_FAILURE records the failure and
                // goes on, and the caller still gets a result, with status 137 (128 + 9).
                kill(pid, SIGKILL);
                EXPECT_EQ(waitpid(pid, &raw, 0), pid);
                ADD_FAILURE() << "zmractl did not end within " << limit.count() << " s";
                break;
            }
            std::this_thread::sleep_for(2ms);
        }
        Finished finished;
        // The same numbering a shell shows: a process ended by SIGTERM (15) gives 143. A program
        // that exits with 143 of its own accord looks the same here.
        finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        finished.out = FileText(dir_ / "stdout");
        finished.err = FileText(dir_ / "stderr");
        return finished;
    }

    Finished Run(const std::vector<std::string> &args, const std::string &input = {},
                 const std::string &shellPrefix = {}) {
        // Standard input is a file even when a test gives none, so a command that reads it meets
        // the end at once and does not wait on the terminal the tests were started from.
        WriteFile(dir_ / "stdin", input);
        return Wait(Start(args, (dir_ / "stdin").string(), shellPrefix));
    }

    // Looks in this one folder, not below it. The marker has to match the names that zmractl gives
    // its temporary files, because an empty result proves something only while it does.
    std::vector<fs::path> PartialFiles(const fs::path &folder) const {
        std::vector<fs::path> partial;
        for (const fs::directory_entry &entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().find(".partial-") != std::string::npos) partial.push_back(entry.path());
        return partial;
    }

    std::string Path(const std::string &name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// ---- JSON: nesting and numbers -------------------------------------------

TEST_F(ZmractlHostileInput, DeeplyNestedSettingsAreBadInputNotACrash) {
    // 100,000 levels: 200 KB, which overflowed the stack of the code that
    // walked the document.
    WriteFile(dir_ / "deep.json", SettingsWith(Nested(100000)));
    const Finished result = Run({"--sim", "load", Path("deep.json")});
    EXPECT_EQ(result.status, kBadInput) << result.err;
    // The whole text is compared, so nothing else may reach standard error, neither a warning nor
    // a second line.
    EXPECT_EQ(result.err, "zmractl: load: " + Path("deep.json") + ": nested more than 64 deep\n");
}

TEST_F(ZmractlHostileInput, ANumberBeyondADoubleIsBadInputNamingTheKey) {
    // The largest double is about 1.8e308, so 1e400 has no finite value. The message must quote
    // the number as it was written, not as infinity.
    WriteFile(dir_ / "huge.json", R"({"schema": 1, "settings": {"exposure": 1e400}})");
    const Finished result = Run({"--sim", "load", Path("huge.json")});
    EXPECT_EQ(result.status, kBadInput) << result.err;
    EXPECT_EQ(result.err, "zmractl: load: " + Path("huge.json") +
                              ": \"exposure\": 1e400 is beyond the range of a number\n");
}

struct JsonCase {
    const char *name;
    std::string text;
    std::optional<std::string> refusal;  // none: parsed
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JsonCase; without it a failing case is shown as the raw bytes of the struct.
void PrintTo(const JsonCase &c, std::ostream *os) { *os << c.name; }

class JsonInputTest : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonInputTest, ParsesWithinTheBoundsAndRefusesBeyond) {
    const JsonCase &c = GetParam();
    try {
        // Both outcomes are checked on one path: a text that parses must have no refusal in its
        // case, and a refusal that was thrown must match. An exception of another type is not
        // caught here and fails the test through GoogleTest.
        const nlohmann::json parsed = zmractl::ParseJsonInput(c.text);
        EXPECT_FALSE(c.refusal) << "parsed " << parsed.dump().substr(0, 40);
    } catch (const zmractl::Failure &failure) {
        // This has to be an ASSERT: the comparison below dereferences the refusal, which is
        // undefined when the case has none.
        ASSERT_TRUE(c.refusal) << failure.what();
        EXPECT_EQ(failure.Status(), zmractl::ExitStatus::BadInput);
        EXPECT_EQ(failure.what(), *c.refusal);
    }
}

// The bound is tried on both sides, 64 and 65. DeepButClosedEarly opens 126 arrays but is never
// deeper than 1 + 63 = 64, so the count must go down as an array closes. HugeNumberAfterAnObject
// checks that the key returns to "c" once the inner object with "b" has ended; a number in an
// array is told under the array's key, and one at the top under none. A number too small for a
// double becomes zero and is accepted.
INSTANTIATE_TEST_SUITE_P(
    Table, JsonInputTest,
    ::testing::Values(
        JsonCase{"SixtyFourLevels", Nested(64), std::nullopt},
        JsonCase{"SixtyFiveLevels", Nested(65), "nested more than 64 deep"},
        JsonCase{"DeepObjects", NestedObjects(70), "nested more than 64 deep"},
        JsonCase{"DeepButClosedEarly", "[" + Nested(62) + "," + Nested(63) + "]", std::nullopt},
        JsonCase{"HugeNumberInAnArray", R"({"settings": {"color-gain": [1, -1e400, 1]}})",
                 "\"color-gain\": -1e400 is beyond the range of a number"},
        JsonCase{"HugeNumberAfterAnObject", R"({"a": {"b": 1}, "c": 1e999})",
                 "\"c\": 1e999 is beyond the range of a number"},
        JsonCase{"HugeNumberAtTheTop", "1e400", "1e400 is beyond the range of a number"},
        JsonCase{"TinyNumberIsZero", "1e-400", std::nullopt}),
    [](const ::testing::TestParamInfo<JsonCase> &info) { return std::string(info.param.name); });

TEST(JsonInputTest, TextThatIsNotJsonKeepsTheParsersOwnError) {
    // The text stops where a value must follow. Plain syntax errors come out as nlohmann's own
    // type, not as a Failure, so code that turns bad input into a status has to handle both.
    EXPECT_THROW(zmractl::ParseJsonInput("{\"a\": "), nlohmann::json::parse_error);
}

// The panel's bodies go through the same parse: a nested body is a 400,
// decided before any job reaches the camera worker.
TEST(PanelBodyTest, ADeeplyNestedBodyIsRefusedWith400) {
    // No library is bound to this api, so the answer has to come from the parse alone.
    zmractl::ZmraApi api;
    zmractl::CameraWorker worker(api, nullptr, {}, 2s);
    zmractl::PanelApi panel(worker, false);
    const zmractl::Answer answer = panel.Handle({"POST", "/api/select", {}, "{\"index\": " + Nested(12000) + "}"});
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.dump().find("nested more than 64 deep"), std::string::npos) << answer.body.dump();
}

// ---- Standard input is bounded --------------------------------------------

// Settings hold at most 1 MiB, scripts 16 MiB.
TEST_F(ZmractlHostileInput, EndlessStandardInputIsCut) {
    const std::pair<const char *, const char *> cases[] = {{"load", "1048576"}, {"run", "16777216"}};
    for (const auto &[command, limit] : cases) {
        // The device never reports an end, so the refusal can only come from counting the bytes as
        // they are read. Ten seconds replace the usual sixty, because a read without a bound uses
        // up memory for as long as it may run.
        const Finished result = Wait(Start({"--sim", command, "-"}, "/dev/zero"), 10s);
        EXPECT_EQ(result.status, kBadInput) << command << ": " << result.err;
        EXPECT_EQ(result.err, std::string("zmractl: ") + command + ": <stdin>: more than " + limit + " bytes\n");
    }
}

TEST_F(ZmractlHostileInput, AScriptFileOverSixteenMebibytesIsRefused) {
    // 16 << 20 is 16,777,216, so the file holds 16,777,217 bytes, the smallest length that has to
    // be refused.
    WriteFile(dir_ / "long.txt", std::string((16 << 20) + 1, '#'));
    const Finished result = Run({"--sim", "run", Path("long.txt")});
    EXPECT_EQ(result.status, kBadInput) << result.err;
    EXPECT_EQ(result.err, "zmractl: run: " + Path("long.txt") + ": more than 16777216 bytes\n");
}

// ---- Symbolic links are followed only as the kernel would ---------------

class SharedFolder {
public:
    // A sticky folder anyone may write, as /tmp, owned by `owner`.
    SharedFolder(const fs::path &path, uid_t owner) : path_(path) {
        fs::create_directory(path_);
        // Here and in PlantLink the checks are EXPECT, since a fatal assertion leaves by a plain
        // return and cannot stand in a constructor or in a function that returns a value.
        EXPECT_EQ(chown(path_.c_str(), owner, owner), 0);
        // The mode is set outright with chmod because the umask cuts the one a new folder gets.
        // The kernel's rule for links applies where both the sticky bit and write access for
        // others are set.
        EXPECT_EQ(chmod(path_.c_str(), 01777), 0);
    }
    // A link to `target` in the folder, owned by `owner`.
    fs::path PlantLink(const std::string &name, const fs::path &target, uid_t owner) const {
        const fs::path link = path_ / name;
        fs::create_symlink(target, link);
        // lchown changes the link itself; chown would follow it and change the target's owner,
        // leaving the link with the test's user, whose links are followed.
        EXPECT_EQ(lchown(link.c_str(), owner, owner), 0);
        return link;
    }

private:
    fs::path path_;
};

// Linux follows a link in such a folder only if it belongs to the user who follows it or to the
// folder's owner. Root runs the test, so a link of 4343 in a folder of 4242 matches neither. The
// ids need no accounts, since chown takes bare numbers.
constexpr uid_t kFolderOwner = 4242;
constexpr uid_t kOtherUser = 4343;

TEST_F(ZmractlHostileInput, AnotherUsersLinkInASharedFolderIsNotFollowed) {
    ASSERT_EQ(geteuid(), 0u) << "planting another user's link needs root";
    WriteFile(dir_ / "victim.txt", "keep me");
    const SharedFolder shared(dir_ / "shared", kFolderOwner);
    const fs::path link = shared.PlantLink("planted.bin", dir_ / "victim.txt", kOtherUser);
    for (const std::vector<std::string> &command :
         {std::vector<std::string>{"--sim", "flash", "read", link.string()},
          std::vector<std::string>{"--sim", "save", link.string()}}) {
        const Finished result = Run(command);
        EXPECT_EQ(result.status, kFileError) << command[1];
        EXPECT_NE(result.err.find(link.string() + ": not followed: the symbolic link " + link.string() +
                                  " is another user's, in the shared folder " + (dir_ / "shared").string()),
                  std::string::npos)
            << result.err;
        // Both halves are needed: the first shows that nothing was written through the link, the
        // second that the link was not replaced by a new file.
        EXPECT_EQ(FileText(dir_ / "victim.txt"), "keep me");
        EXPECT_TRUE(fs::is_symlink(link));
    }
}

TEST_F(ZmractlHostileInput, LinksTheKernelWouldFollowAreFollowed) {
    ASSERT_EQ(geteuid(), 0u) << "making a folder of another user needs root";
    const SharedFolder shared(dir_ / "shared", kFolderOwner);
    // The follower's own link, and the folder owner's.
    for (uid_t owner : {geteuid(), kFolderOwner}) {
        // Three bytes are put back in each round, so the 256 found afterwards were written by this
        // round's command.
        WriteFile(dir_ / "target.bin", "old");
        // The owner is part of the name, link0 and link4242, because the first link is still there
        // when the second is made.
        const fs::path link = shared.PlantLink("link" + std::to_string(owner), dir_ / "target.bin", owner);
        const Finished result = Run({"--sim", "flash", "read", link.string()});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(FileText(dir_ / "target.bin").size(), 256u) << "owner " << owner;
    }
    // Another user's link in a folder that is not shared.
    WriteFile(dir_ / "target.bin", "old");
    // The test's own folder is not sticky, so the owner of a link in it plays no part.
    fs::create_symlink(dir_ / "target.bin", dir_ / "private.bin");
    ASSERT_EQ(lchown((dir_ / "private.bin").c_str(), kOtherUser, kOtherUser), 0);
    EXPECT_EQ(Run({"--sim", "flash", "read", Path("private.bin")}).status, 0);
    EXPECT_EQ(FileText(dir_ / "target.bin").size(), 256u);
}

TEST_F(ZmractlHostileInput, ALinkLoopIsRefusedAndStaysALink) {
    // Links may be made before their targets exist, so the loop closes only with the second one.
    fs::create_symlink(dir_ / "b.bin", dir_ / "a.bin");
    fs::create_symlink(dir_ / "a.bin", dir_ / "b.bin");
    const Finished result = Run({"--sim", "flash", "read", Path("a.bin")});
    EXPECT_EQ(result.status, kFileError);
    EXPECT_EQ(result.err, "zmractl: flash read: " + Path("a.bin") + ": too many levels of symbolic links (a loop?)\n");
    // A write that ended by renaming a new file over a.bin would break the loop quietly; the link
    // has to survive the refusal.
    EXPECT_TRUE(fs::is_symlink(dir_ / "a.bin"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "b.bin"));
}

// ---- Signals during a write leave no temporary file ----------------------

TEST_F(ZmractlHostileInput, EveryEndingSignalDuringAWriteLeavesNoPartialFile) {
    for (int signal : {SIGHUP, SIGPIPE, SIGQUIT, SIGALRM, SIGUSR1}) {
        std::string script;
        // Two thousand rewrites of one file keep the process busy, so that the signal arrives
        // while the script is still running.
        for (int i = 0; i < 2000; ++i) script += "flash read " + Path("same.bin") + "\n";
        WriteFile(dir_ / "script.txt", script);
        // The file left by the previous round has to go, since its appearance is what tells the
        // loop below that this round's process has begun to write.
        fs::remove(dir_ / "same.bin");
        WriteFile(dir_ / "stdin", "");
        const pid_t pid = Start({"--sim", "run", Path("script.txt")}, Path("stdin"));
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!fs::exists(dir_ / "same.bin") && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        // kill also succeeds on a child that has ended but was not waited for, so it is the status
        // below that shows the signal took effect: SIGHUP (1) has to give 129.
        ASSERT_EQ(kill(pid, signal), 0);
        const Finished result = Wait(pid);
        EXPECT_EQ(result.status, 128 + signal) << strsignal(signal) << ": " << result.err;
        EXPECT_TRUE(PartialFiles(dir_).empty()) << strsignal(signal);
    }
}

TEST_F(ZmractlHostileInput, ASignalTheProcessIgnoresStaysIgnoredDuringAWrite) {
    std::string script;
    for (int i = 0; i < 2000; ++i) script += "flash read " + Path("same.bin") + "\n";
    WriteFile(dir_ / "script.txt", script);
    WriteFile(dir_ / "stdin", "");
    // As nohup starts it.
    const pid_t pid = Start({"--sim", "run", Path("script.txt")}, Path("stdin"), "trap '' HUP");
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(dir_ / "same.bin") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    // The empty trap makes the shell ignore SIGHUP, and an ignored signal stays ignored across
    // exec. A handler set for the length of a write would make it deadly again.
    ASSERT_EQ(kill(pid, SIGHUP), 0);
    // Gives a wrongly obeyed SIGHUP time to end the process before SIGTERM is sent, so that the
    // status tells them apart: 129 for SIGHUP, 143 for SIGTERM.
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    const Finished result = Wait(pid);
    EXPECT_EQ(result.status, 128 + SIGTERM) << "SIGHUP ended nothing: " << result.err;
    EXPECT_TRUE(PartialFiles(dir_).empty());
}

TEST_F(ZmractlHostileInput, AFileSizeLimitLeavesNoPartialFile) {
    // SIGXFSZ comes from the write itself, as the limit is passed.
    const Finished result = Run({"--sim", "flash", "read", Path("out.bin")}, {}, "ulimit -f 0");
    // With a limit of zero the first byte written to a regular file raises the signal. Standard
    // error is a regular file here too, so no message can be expected.
    EXPECT_EQ(result.status, 128 + SIGXFSZ) << result.err;
    EXPECT_TRUE(PartialFiles(dir_).empty());
    EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
}

}  // namespace
