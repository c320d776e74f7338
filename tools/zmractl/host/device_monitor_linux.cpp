// The Linux monitor: libudev's monitor of the "udev" source (events that
// udev has finished with, so the node exists and has its permissions),
// filtered to video4linux; inotify on the folder of the ZMRA_SIM_PLUGGED
// file (it may be replaced by a rename); and an eventfd for Notify and
// Stop, which a signal handler may write.
//
// libudev is loaded here, when a monitor starts, not linked: only keep,
// list --follow and the panel's event stream watch for cameras, and every
// other command starts without mapping and relocating it. Without it the
// monitor has the plug file alone, as when udev has no monitor to give.
#include "host/device_monitor.h"

#include "service/failure.h"
#include "sim_plugged.h"

#include <dlfcn.h>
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
constexpr char kUdevLibrary[] = "libudev.so.1";

// The functions of libudev the monitor calls, typed from its header.
struct UdevFunctions {
    // decltype only reads the header's declarations, so naming the functions here asks nothing of
    // the linker.
    decltype(&udev_new) newUdev = nullptr;
    decltype(&udev_unref) unrefUdev = nullptr;
    decltype(&udev_monitor_new_from_netlink) newMonitor = nullptr;
    decltype(&udev_monitor_filter_add_match_subsystem_devtype) matchSubsystem = nullptr;
    decltype(&udev_monitor_enable_receiving) enableReceiving = nullptr;
    decltype(&udev_monitor_get_fd) monitorFd = nullptr;
    decltype(&udev_monitor_receive_device) receiveDevice = nullptr;
    decltype(&udev_monitor_unref) unrefMonitor = nullptr;
    decltype(&udev_device_get_action) deviceAction = nullptr;
    decltype(&udev_device_unref) unrefDevice = nullptr;
};

template <class Function>
bool Resolve(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// Loaded once, and kept for the process; null when libudev or one of its
// functions is missing.
const UdevFunctions *Udev() {
    // The initializer runs once even if threads meet here, and a failure is remembered as well:
    // later calls return null without trying again.
    static const UdevFunctions *const loaded = []() -> const UdevFunctions * {
        void *library = dlopen(kUdevLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return nullptr;
        static UdevFunctions functions;
        // One missing function rejects the library as a whole, so callers need not test single
        // pointers. On success the handle stays open, because the pointers lead into the library.
        if (Resolve(library, "udev_new", functions.newUdev) &&
            Resolve(library, "udev_unref", functions.unrefUdev) &&
            Resolve(library, "udev_monitor_new_from_netlink", functions.newMonitor) &&
            Resolve(library, "udev_monitor_filter_add_match_subsystem_devtype", functions.matchSubsystem) &&
            Resolve(library, "udev_monitor_enable_receiving", functions.enableReceiving) &&
            Resolve(library, "udev_monitor_get_fd", functions.monitorFd) &&
            Resolve(library, "udev_monitor_receive_device", functions.receiveDevice) &&
            Resolve(library, "udev_monitor_unref", functions.unrefMonitor) &&
            Resolve(library, "udev_device_get_action", functions.deviceAction) &&
            Resolve(library, "udev_device_unref", functions.unrefDevice)) {
            return &functions;
        }
        dlclose(library);
        return nullptr;
    }();
    return loaded;
}

// Waits on up to three descriptors: wake_ for this process, the udev monitor, and inotify_ for the
// plug file. A source that is not there is marked by null or -1 and the others carry on, but the
// constructor throws unless at least one of the last two exists.
class LinuxMonitor final : public DeviceMonitor {
public:
    LinuxMonitor() {
        wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (wake_ < 0) throw Failure(ExitStatus::CameraFailure, "cannot watch for cameras: no eventfd");
        OpenUdev();
        WatchPluggedFile();
        if (udevMonitor_ == nullptr && inotify_ < 0) {
            // Needed here because a destructor does not run when its constructor throws.
            Close();
            throw Failure(ExitStatus::CameraFailure,
                          "cannot watch for cameras: udev's monitor is not available");
        }
    }
    ~LinuxMonitor() override { Close(); }

    Event Wait(std::chrono::milliseconds timeout) override {
        if (stopped_) return Event::Stopped;
        // poll skips negative descriptors, so a source that is not there keeps its place in the
        // array and reports nothing.
        pollfd fds[3] = {{wake_, POLLIN, 0}, {UdevFd(), POLLIN, 0}, {inotify_, POLLIN, 0}};
        // Fixed once, so that interrupted polls and events that do not count do not stretch the
        // wait: with 500 ms given and an unrelated event after 200 ms, the next poll gets at most
        // 300 ms.
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ms = left.count() <= 0 ? 0
                           : left.count() > INT_MAX ? INT_MAX
                                                    : static_cast<int>(left.count());
            const int ready = poll(fds, 3, ms);
            // Asked before the other outcomes, so that Stop wins over a timeout, a signal and a
            // change.
            if (stopped_) return Event::Stopped;
            if (ready < 0 && errno == EINTR) continue;
            if (ready <= 0) return Event::TimedOut;
            bool changed = false;
            // Each drain stands left of ||, so it runs even when changed is already true. The
            // other way round its queue would stay readable and wake the next Wait for the same
            // burst.
            if (fds[0].revents & POLLIN) changed = DrainWake() || changed;
            if (fds[1].revents & POLLIN) changed = DrainUdev() || changed;
            if (fds[2].revents & POLLIN) changed = DrainInotify() || changed;
            if (stopped_) return Event::Stopped;
            if (changed) return Event::Changed;
        }
    }

    void Notify() override { Poke(); }

    void Stop() override {
        // The flag goes up before the write; in the other order the waiter could wake, find it
        // still false and answer Changed.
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
        udevLib_ = Udev();
        if (udevLib_ == nullptr) return;
        udev_ = udevLib_->newUdev();
        if (udev_ == nullptr) return;
        udevMonitor_ = udevLib_->newMonitor(udev_, "udev");
        // The filter goes in before receiving starts, so that other subsystems' events are not
        // queued. If either step fails, only the monitor is released here; udev_ is left for
        // Close.
        if (udevMonitor_ == nullptr ||
            udevLib_->matchSubsystem(udevMonitor_, kSubsystem, nullptr) < 0 ||
            udevLib_->enableReceiving(udevMonitor_) < 0) {
            if (udevMonitor_ != nullptr) udevLib_->unrefMonitor(udevMonitor_);
            udevMonitor_ = nullptr;
        }
    }

    void WatchPluggedFile() {
        const std::string file = zmra::sim::PluggedFile();
        if (file.empty()) return;
        // Made absolute so that a bare file name has a parent folder to watch.
        const std::filesystem::path path = std::filesystem::absolute(file);
        pluggedName_ = path.filename().string();
        inotify_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        if (inotify_ < 0) return;
        // There is no IN_MODIFY, so a write to an existing file counts once, when its writer
        // closes it.
        const uint32_t events = IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE;
        if (inotify_add_watch(inotify_, path.parent_path().c_str(), events) < 0) {
            close(inotify_);
            inotify_ = -1;
        }
    }

    int UdevFd() const { return udevMonitor_ != nullptr ? udevLib_->monitorFd(udevMonitor_) : -1; }

    void Poke() {
        const uint64_t one = 1;
        // Async-signal-safe; a full counter already wakes the waiter.
        [[maybe_unused]] const ssize_t ignored = write(wake_, &one, sizeof one);
    }

    bool DrainWake() {
        uint64_t count = 0;
        // Reading resets the eventfd counter to 0, so three pokes before a Wait give one wake-up.
        return read(wake_, &count, sizeof count) == sizeof count;
    }

    // Every queued device, so that a burst wakes the waiter once.
    bool DrainUdev() {
        bool any = false;
        while (udev_device *device = udevLib_->receiveDevice(udevMonitor_)) {
            const char *action = udevLib_->deviceAction(device);
            // Other actions, such as "change", are taken off the queue without waking the caller.
            if (action != nullptr && (std::strcmp(action, "add") == 0 ||
                                      std::strcmp(action, "remove") == 0 ||
                                      std::strcmp(action, "bind") == 0)) {
                any = true;
            }
            udevLib_->unrefDevice(device);
        }
        return any;
    }

    bool DrainInotify() {
        alignas(inotify_event) char buffer[4096];
        bool any = false;
        for (;;) {
            const ssize_t length = read(inotify_, buffer, sizeof buffer);
            // The descriptor is non-blocking, so an empty queue makes read fail, which ends the
            // loop.
            if (length <= 0) return any;
            for (ssize_t at = 0; at < length;) {
                const auto *event = reinterpret_cast<const inotify_event *>(buffer + at);
                // len is 0 for events about the folder itself, which carry no name; events for
                // other files in the folder are passed over.
                if (event->len > 0 && pluggedName_ == event->name) any = true;
                // Records vary in length: a 16-byte header, then len bytes of name with its
                // padding. A 7-letter name padded to 16 bytes makes a step of 32.
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    void Close() {
        // The monitor is released before the udev context it was made from. The fields are reset
        // below, so that a second call finds nothing left to release.
        if (udevMonitor_ != nullptr) udevLib_->unrefMonitor(udevMonitor_);
        if (udev_ != nullptr) udevLib_->unrefUdev(udev_);
        if (inotify_ >= 0) close(inotify_);
        if (wake_ >= 0) close(wake_);
        udevMonitor_ = nullptr;
        udev_ = nullptr;
        inotify_ = wake_ = -1;
    }

    const UdevFunctions *udevLib_ = nullptr;
    udev *udev_ = nullptr;
    udev_monitor *udevMonitor_ = nullptr;
    int inotify_ = -1;
    int wake_ = -1;
    std::string pluggedName_;
    // Atomic, since Stop may come from another thread or a signal handler while Wait is running.
    std::atomic<bool> stopped_{false};
};

}  // namespace

std::unique_ptr<DeviceMonitor> StartDeviceMonitor() {
    return std::make_unique<LinuxMonitor>();
}

}  // namespace zmractl
