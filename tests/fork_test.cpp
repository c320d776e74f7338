// fork() while another thread is inside the library: the child's calls
// return (never a hang), on a free module lock and a whole state, and the
// child keeps none of the parent's cameras until it enumerates.
#include "support/camera_fixture.h"
#include "zMRAEAWBCtrl.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using zmra::test::CameraTest;

constexpr int kForks = 50;
// A child that has not ended by then hangs.
constexpr auto kChildDeadline = std::chrono::seconds(2);

// What the child checks; its exit status is the first step that went
// wrong, 0 when none did.
int ChildCalls() {
    uint8_t value = 0;
    // The parent's camera is not the child's: no camera is selected.
    if (zMRAEAWB_GetGPIOValue(1, &value) != ZMRA_ERR_READ) return 1;
    if (zMRAEAWB_SelectDevice(0) != ZMRA_ERR_BAD_INDEX) return 2;
    if (zMRAEAWB_SetSensorType(0) != ZMRA_OK) return 3;
    return 0;
}

// The child's exit status, or -1 when it had to be killed.
int AwaitChild(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + kChildDeadline;
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

class ForkTest : public CameraTest {};

TEST_F(ForkTest, AChildForkedDuringACallNeverHangs) {
    std::atomic<bool> stop{false};
    std::atomic<int> calls{0};
    std::thread busy([&] {
        while (!stop) {
            uint8_t value = 0;
            (void)zMRAEAWB_GetGPIOValue(1, &value);
            (void)zMRAEAWB_SetExposureTime(0, 20.0f);
            ++calls;
        }
    });
    while (calls == 0) std::this_thread::yield();

    int hung = 0, wrong = 0, forked = 0;
    // One hang is enough: the run stops there rather than wait out more.
    for (; forked < kForks && hung == 0; ++forked) {
        const pid_t child = fork();
        if (child < 0) break;
        if (child == 0) _exit(ChildCalls());
        const int status = AwaitChild(child);
        if (status == -1) ++hung;
        else if (status != 0) ++wrong;
    }
    stop = true;
    busy.join();
    EXPECT_EQ(forked, kForks);
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(wrong, 0);

    // The parent goes on with its camera.
    uint8_t value = 0;
    EXPECT_EQ(zMRAEAWB_GetGPIOValue(1, &value), ZMRA_OK);
    ExpectBalanced();
}

}  // namespace
