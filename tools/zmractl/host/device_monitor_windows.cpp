// The Windows monitor: a message-only window, on a thread of its own, that
// registers for device-interface arrival and removal of the video capture
// interface classes and for resume from suspend; a change notification on
// the folder of the ZMRA_SIM_PLUGGED file; and an event for Notify and
// Stop. Where the system registers no device notification at all, the
// monitor wakes its waiter every second instead, so that the caller lists
// the cameras again (polling).
#include "host/device_monitor.h"

#include "service/failure.h"
#include "sim_plugged.h"

#include <windows.h>
#include <dbt.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace zmractl {
namespace {

// The interface classes that the video-input category lists: capture
// filters, and (Windows 10 on) cameras.
constexpr GUID kCaptureInterfaceClass = {
    0x65E8773Du, 0x8F56u, 0x11D0u, {0xA3u, 0xB9u, 0x00u, 0xA0u, 0xC9u, 0x22u, 0x31u, 0x96u}};
constexpr GUID kCameraInterfaceClass = {
    0xE5323777u, 0xF976u, 0x4F5Bu, {0x9Bu, 0x55u, 0xB9u, 0x46u, 0x99u, 0xC4u, 0x6Eu, 0x44u}};

constexpr wchar_t kWindowClass[] = L"zmractl device monitor";
constexpr auto kPollInterval = std::chrono::seconds(1);
// Windows 8 on; looked up, so that zmractl still starts where it is missing.
using RegisterSuspendResume = HANDLE(WINAPI *)(HANDLE recipient, DWORD flags);
using UnregisterSuspendResume = BOOL(WINAPI *)(HANDLE registration);

class WindowsMonitor;

// Two threads share this object. The caller's thread runs Wait, Notify and Stop; thread_ owns the
// hidden window and only sets change_, so the events and the atomics are all that passes between
// them. The destructor stops and joins thread_ before Close, because the window procedure still
// uses change_ until its message loop ends.
class WindowsMonitor final : public DeviceMonitor {
public:
    WindowsMonitor() {
        // Manual-reset: once Stop sets it, it stays set, so a waiter that arrives later still sees
        // it.
        stop_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        // Auto-reset: one wake-up consumes it, and several changes that come before the next wait
        // collapse into a single Changed.
        change_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (stop_ == nullptr || change_ == nullptr) {
            // The destructor does not run when a constructor throws, so whichever event was
            // created is closed here.
            Close();
            throw Failure(ExitStatus::CameraFailure, "cannot watch for cameras: no event");
        }
        WatchPluggedFile();
        // The constructor waits until RunWindow has settled polling_ and window_, so that Source
        // gives its final answer from the first call. If this event cannot be created,
        // construction goes on without that wait.
        HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        thread_ = std::thread([this, ready] { RunWindow(ready); });
        if (ready != nullptr) {
            WaitForSingleObject(ready, INFINITE);
            CloseHandle(ready);
        }
        nextPoll_ = std::chrono::steady_clock::now() + kPollInterval;
    }

    ~WindowsMonitor() override {
        Stop();
        if (thread_.joinable()) thread_.join();
        Close();
    }

    Event Wait(std::chrono::milliseconds timeout) override {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            if (stopped_) return Event::Stopped;
            const auto now = std::chrono::steady_clock::now();
            // In polling mode a due poll is reported as Changed even if the deadline has passed
            // too, and the next one is set a full interval from now, so missed polls do not pile
            // up.
            if (polling_ && now >= nextPoll_) {
                nextPoll_ = now + kPollInterval;
                return Event::Changed;
            }
            if (now >= deadline) return Event::TimedOut;
            auto until = deadline;
            if (polling_ && nextPoll_ < until) until = nextPoll_;
            // The cast drops the fraction of a millisecond, and the 1 added below makes up for it:
            // 0.4 ms left becomes a wait of 1 ms instead of a run of zero-length waits until the
            // deadline.
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            HANDLE handles[3] = {stop_, change_, folderChange_};
            // The folder handle comes last so that it can be left out by count alone when no
            // folder is watched.
            const DWORD count = folderChange_ != INVALID_HANDLE_VALUE ? 3 : 2;
            const DWORD which =
                WaitForMultipleObjects(count, handles, FALSE, static_cast<DWORD>(wait.count()) + 1);
            // When several handles are signalled the lowest index is returned, so a stop wins over
            // any pending change.
            if (which == WAIT_OBJECT_0) return Event::Stopped;
            // A resume and a device change share change_; resumed_ tells them apart and is cleared
            // as it is read. If both came before this wake-up, the caller gets the one answer
            // Resumed.
            if (which == WAIT_OBJECT_0 + 1) return resumed_.exchange(false) ? Event::Resumed : Event::Changed;
            if (which == WAIT_OBJECT_0 + 2) {
                // Re-arms the handle; without this it would stay signalled and the next waits
                // would return at once.
                FindNextChangeNotification(folderChange_);
                return Event::Changed;
            }
        }
    }

    void Notify() override { SetEvent(change_); }

    void Stop() override {
        // Set before window_ is read, while RunWindow stores window_ before it reads stopped_.
        // Whichever way the two threads interleave, at least one of them posts WM_CLOSE, so the
        // join cannot wait on a loop that nobody ends.
        stopped_ = true;
        SetEvent(stop_);
        const HWND window = window_.load();
        // Posted rather than destroyed here, since only the thread that created a window may
        // destroy it.
        if (window != nullptr) PostMessageW(window, WM_CLOSE, 0, 0);
    }

    std::string Source() const override {
        return polling_ ? "polling every second" : "device notifications";
    }

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        // Null until RunWindow stores the pointer, so messages sent during creation take the
        // default path below.
        auto *self = reinterpret_cast<WindowsMonitor *>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (self != nullptr) {
            if (message == WM_DEVICECHANGE &&
                (wParam == DBT_DEVICEARRIVAL || wParam == DBT_DEVICEREMOVECOMPLETE)) {
                SetEvent(self->change_);
                return TRUE;
            }
            if (message == WM_POWERBROADCAST && wParam == PBT_APMRESUMEAUTOMATIC) {
                // Set before the event, so that the waiter it wakes finds the flag.
                self->resumed_ = true;
                SetEvent(self->change_);
                return TRUE;
            }
            if (message == WM_CLOSE) {
                DestroyWindow(window);
                return 0;
            }
            if (message == WM_DESTROY) {
                PostQuitMessage(0);
                return 0;
            }
        }
        return DefWindowProcW(window, message, wParam, lParam);
    }

    HDEVNOTIFY RegisterInterfaceClass(HWND window, const GUID &interfaceClass) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter = {};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        filter.dbcc_classguid = interfaceClass;
        return RegisterDeviceNotificationW(window, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    // A message-only window receives no broadcasts; resume is asked for
    // by name.
    HANDLE RegisterResume(HWND window) {
        HMODULE user = GetModuleHandleW(L"user32.dll");
        auto registerResume = user == nullptr ? nullptr
                                              : reinterpret_cast<RegisterSuspendResume>(
                                                    GetProcAddress(user, "RegisterSuspendResumeNotification"));
        return registerResume == nullptr ? nullptr : registerResume(window, DEVICE_NOTIFY_WINDOW_HANDLE);
    }

    void UnregisterResume(HANDLE registration) {
        HMODULE user = GetModuleHandleW(L"user32.dll");
        auto unregister = user == nullptr ? nullptr
                                          : reinterpret_cast<UnregisterSuspendResume>(GetProcAddress(
                                                user, "UnregisterSuspendResumeNotification"));
        if (unregister != nullptr && registration != nullptr) unregister(registration);
    }

    void RunWindow(HANDLE ready) {
        WNDCLASSEXW windowClass = {};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = WindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = kWindowClass;
        RegisterClassExW(&windowClass);  // a second monitor finds it registered
        HWND window = CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      windowClass.hInstance, nullptr);
        HDEVNOTIFY capture = nullptr, camera = nullptr;
        HANDLE resume = nullptr;
        if (window != nullptr) {
            SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
            capture = RegisterInterfaceClass(window, kCaptureInterfaceClass);
            camera = RegisterInterfaceClass(window, kCameraInterfaceClass);
            resume = RegisterResume(window);
        }
        // One registered class is enough to rely on notifications. A window that could not be
        // created leaves both null and so selects polling as well.
        polling_ = capture == nullptr && camera == nullptr;
        window_ = window;
        if (ready != nullptr) SetEvent(ready);
        if (window != nullptr) {
            if (stopped_) PostMessageW(window, WM_CLOSE, 0, 0);
            MSG message;
            // Ends with 0 on the WM_QUIT that WM_DESTROY posts; a negative result, an error, ends
            // it too.
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                TranslateMessage(&message);
                DispatchMessageW(&message);
            }
        }
        window_ = nullptr;
        if (capture != nullptr) UnregisterDeviceNotification(capture);
        if (camera != nullptr) UnregisterDeviceNotification(camera);
        UnregisterResume(resume);
    }

    // Watches the folder, not the file, so that creating, deleting or renaming the file is noticed
    // too; a change to another file directly in that folder also wakes the waiter. Without a file
    // name, folderChange_ keeps INVALID_HANDLE_VALUE, the same value a failed registration
    // returns.
    void WatchPluggedFile() {
        const std::string file = zmra::sim::PluggedFile();
        if (file.empty()) return;
        std::error_code error;
        // Made absolute first because a bare name has no parent: "plugged.txt" alone would give an
        // empty folder, but in C:\work it gives C:\work.
        const std::filesystem::path folder = std::filesystem::absolute(file, error).parent_path();
        folderChange_ = FindFirstChangeNotificationW(
            folder.wstring().c_str(), FALSE,
            FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_LAST_WRITE | FILE_NOTIFY_CHANGE_SIZE);
    }

    // Resets each handle after closing it, so a second call does nothing. It must not run while
    // thread_ does.
    void Close() {
        if (folderChange_ != INVALID_HANDLE_VALUE) FindCloseChangeNotification(folderChange_);
        if (stop_ != nullptr) CloseHandle(stop_);
        if (change_ != nullptr) CloseHandle(change_);
        folderChange_ = INVALID_HANDLE_VALUE;
        stop_ = change_ = nullptr;
    }

    HANDLE stop_ = nullptr;
    HANDLE change_ = nullptr;
    HANDLE folderChange_ = INVALID_HANDLE_VALUE;
    std::thread thread_;
    std::atomic<HWND> window_{nullptr};
    std::atomic<bool> stopped_{false};
    std::atomic<bool> resumed_{false};
    std::atomic<bool> polling_{false};
    // Not atomic: after construction only Wait touches it, which therefore belongs to one thread
    // at a time.
    std::chrono::steady_clock::time_point nextPoll_;
};

}  // namespace

std::unique_ptr<DeviceMonitor> StartDeviceMonitor() {
    return std::make_unique<WindowsMonitor>();
}

}  // namespace zmractl
