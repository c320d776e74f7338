// The Linux monitor: libudev's monitor of the "udev" source (events that
// udev has finished with, so the node exists and has its permissions),
// filtered to video4linux; inotify on the folder of the ZMRA_SIM_PLUGGED
// file (it may be replaced by a rename); and an eventfd for Notify and
// Stop, which a signal handler may write.
#include "host/device_monitor.h"

#include "service/failure.h"
#include "sim_plugged.h"

#include <libudev.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <filesystem>

namespace zmractl {
namespace {

constexpr char kSubsystem[] = "video4linux";

class LinuxMonitor final : public DeviceMonitor {
public:
    LinuxMonitor() {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) throw Failure(ExitStatus::CameraFailure, "cannot watch for cameras: no eventfd");
        OpenUdev();
        WatchPluggedFile();
        if (udevMonitor_ == nullptr && inotify_ < 0) {
            Close();
            throw Failure(ExitStatus::CameraFailure,
                          "cannot watch for cameras: udev's monitor is not available");
        }
    }
    ~LinuxMonitor() override { Close(); }

    Event Wait(std::chrono::milliseconds timeout) override {
        if (stopped_) return Event::Stopped;
        pollfd fds[3] = {{wake_, POLLIN, 0}, {UdevFd(), POLLIN, 0}, {inotify_, POLLIN, 0}};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ms = left.count() <= 0 ? 0
                           : left.count() > INT_MAX ? INT_MAX
                                                    : static_cast<int>(left.count());
            const int ready = poll(fds, 3, ms);
            if (stopped_) return Event::Stopped;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return Event::TimedOut;
            bool changed = false;
            if (fds[0].revents & POLLIN) changed = DrainWake() || changed;
            if (fds[1].revents & POLLIN) changed = DrainUdev() || changed;
            if (fds[2].revents & POLLIN) changed = DrainInotify() || changed;
            if (stopped_) return Event::Stopped;
            if (changed) return Event::Changed;
        }
    }

    void Notify() override { Poke(); }

    void Stop() override {
        stopped_ = true;
        Poke();
    }

    std::string Source() const override {
        std::string source = udevMonitor_ != nullptr ? "udev" : "";
        if (inotify_ >= 0) source += std::string(source.empty() ? "" : " and ") + "the simulated cameras' plug file";
        return source;
    }

private:
    void OpenUdev() {
        udev_ = udev_new();
        if (udev_ == nullptr) return;
        udevMonitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (udevMonitor_ == nullptr ||
            udev_monitor_filter_add_match_subsystem_devtype(udevMonitor_, kSubsystem, nullptr) < 0 ||
            udev_monitor_enable_receiving(udevMonitor_) < 0) {
            if (udevMonitor_ != nullptr) udev_monitor_unref(udevMonitor_);
            udevMonitor_ = nullptr;
        }
    }

    void WatchPluggedFile() {
        const std::string file = zmra::sim::PluggedFile();
        if (file.empty()) return;
        const std::filesystem::path path = std::filesystem::absolute(file);
        pluggedName_ = path.filename().string();
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0) return;
        const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
        if (inotify_add_watch(inotify_, path.parent_path().c_str(), events) < 0) {
            close(inotify_);
            inotify_ = -1;
        }
    }

    int UdevFd() const { return udevMonitor_ != nullptr ? udev_monitor_get_fd(udevMonitor_) : -1; }

    void Poke() {
        const uint64_t one = 1;
        // Async-signal-safe; a full counter already wakes the waiter.
        [[maybe_unused]] const ssize_t ignored = write(wake_, &one, sizeof one);
    }

    bool DrainWake() {
        uint64_t count = 0;
        return read(wake_, &count, sizeof count) == sizeof count;
    }

    // Every queued device, so that a burst wakes the waiter once.
    bool DrainUdev() {
        bool any = false;
        while (udev_device *device = udev_monitor_receive_device(udevMonitor_)) {
            const char *action = udev_device_get_action(device);
            if (action != nullptr && (std::strcmp(action, "add") == 0 ||
                                      std::strcmp(action, "remove") == 0 ||
                                      std::strcmp(action, "bind") == 0)) {
                any = true;
            }
            udev_device_unref(device);
        }
        return any;
    }

    bool DrainInotify() {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (;;) {
            const ssize_t length = read(inotify_, buffer, sizeof buffer);
            if (length <= 0) return any;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                if (event->len > 0 && pluggedName_ == event->name) any = true;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void Close() {
        if (udevMonitor_ != nullptr) udev_monitor_unref(udevMonitor_);
        if (udev_ != nullptr) udev_unref(udev_);
        if (inotify_ >= 0) close(inotify_);
        if (wake_ >= 0) close(wake_);
        udevMonitor_ = nullptr;
        udev_ = nullptr;
        inotify_ = wake_ = -1;
    }

    udev *udev_ = nullptr;
    udev_monitor *udevMonitor_ = nullptr;
    int inotify_ = -1;
    int wake_ = -1;
    std::string pluggedName_;
    std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<DeviceMonitor> StartDeviceMonitor() {
    return std::make_unique<LinuxMonitor>();
}

}  // namespace zmractl
