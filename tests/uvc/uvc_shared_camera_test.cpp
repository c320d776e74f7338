// Two processes on one uvcvideo camera: each export's set-block/get-reply
// pairs must never interleave with another process's, so every process
// gets its own reply. Two hosts hammer one fake camera, each reading its
// own GPIO pin, and count the answers that carry the other pin's value.
#include "uvc_fixture.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

extern char **environ;

namespace {

using zmra::test::CameraSpec;
using zmra::test::FakeNode;
using zmra::test::UvcTest;

// The controller registers of the two GPIO pins, as the camera keeps them.
constexpr uint16_t kPin1Register = 0xF017;
constexpr uint16_t kPin2Register = 0xF019;
constexpr int kRounds = 400;

struct Reader {
    pid_t pid = -1;
    std::string output;
};

class UvcSharedCameraTest : public UvcTest {
protected:
    Reader StartReader(int pin, int expected) {
        Reader reader;
        reader.output = bed_.Root() + "/reader" + std::to_string(pin) + ".out";
        std::vector<std::string> args = {GPIO_READER_HOST, ZMRA_LIBRARY_PATH, std::to_string(pin),
                                         std::to_string(expected), std::to_string(kRounds), StartFile()};
        std::vector<char *> argv;
        for (std::string &arg : args) argv.push_back(arg.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, reader.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&reader.pid, GPIO_READER_HOST, &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        return reader;
    }

    // "wrong W failed F", once the reader has ended with 0.
    std::string Finish(const Reader &reader) {
        int status = -1;
        EXPECT_EQ(waitpid(reader.pid, &status, 0), reader.pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
        std::ifstream file(reader.output);
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        return text;
    }

    std::string StartFile() const { return bed_.Root() + "/start"; }
    void Start() { close(creat(StartFile().c_str(), 0644)); }
};

TEST_F(UvcSharedCameraTest, TwoProcessesEachGetTheirOwnReplies) {
    FakeNode &node = bed_.AddUsbCamera(CameraSpec());
    node.Camera().SetControllerRegister(kPin1Register, 0x5A);
    node.Camera().SetControllerRegister(kPin2Register, 0xA5);

    const Reader first = StartReader(1, 0x5A);
    const Reader second = StartReader(2, 0xA5);
    Start();
    EXPECT_EQ(Finish(first), "wrong 0 failed 0\n");
    EXPECT_EQ(Finish(second), "wrong 0 failed 0\n");
}

// A process that dies holding the camera never wedges it: the kernel drops
// the lock with the descriptor, and the next process goes ahead.
TEST_F(UvcSharedCameraTest, AHolderThatDiesLetsTheCameraGo) {
    FakeNode &node = bed_.AddUsbCamera(CameraSpec());
    node.Camera().SetControllerRegister(kPin1Register, 0x5A);
    const std::string deviceFile = bed_.Root() + "/dev/video0";
    int held[2];
    ASSERT_EQ(pipe(held), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open(deviceFile.c_str(), O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        (void)!write(held[1], "h", 1);
        pause();  // killed holding it
        _exit(0);
    }
    char ready = 0;
    ASSERT_EQ(read(held[0], &ready, 1), 1);
    close(held[0]);
    close(held[1]);

    const Reader reader = StartReader(1, 0x5A);
    Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(node.Camera().RegisterOps().empty()) << "the reader waits for the camera";
    int status = 0;
    kill(holder, SIGKILL);
    waitpid(holder, &status, 0);
    EXPECT_EQ(Finish(reader), "wrong 0 failed 0\n");
}

}  // namespace
