// The Windows device monitor under Wine: what Wine's user32 and kernel32
// give it. Wine never announces a video capture interface arriving or
// leaving, so the system's own notifications are reached by handing the
// monitor's message-only window the messages Windows would send it; the
// simulated cameras' plug file goes through the real folder notification.
#include "host/device_monitor.h"
#include "host/sim_cameras.h"
#include "sim_plugged.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dbt.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

using zmractl::DeviceMonitor;
using namespace std::chrono_literals;

// Each test starts its own DeviceMonitor, makes something happen from outside and checks which
// Event the next Wait returns. The triggers are a message sent to the monitor's window, Stop,
// Notify, or a rewrite of the plug file. Where an event must come the wait is allowed seconds, and
// where none may come it is 20 ms, so a quiet monitor costs little time. The window tests find the
// monitor by this class name, so the string must equal the one the monitor registers.
constexpr wchar_t kWindowClass[] = L"zmractl device monitor";

// Tries 200 times with 10 ms between, about two seconds, so a window that appears shortly after
// the monitor starts is still found; after that the result is null. HWND_MESSAGE must be the
// parent, because a search of the top-level windows does not see message-only ones.
HWND MonitorWindow() {
    for (int tries = 0; tries < 200; ++tries) {
        HWND window = FindWindowExW(HWND_MESSAGE, nullptr, kWindowClass, nullptr);
        if (window != nullptr) return window;
        Sleep(10);
    }
    return nullptr;
}

TEST(DeviceMonitorUnderWine, SaysWhatItListensTo) {
    std::unique_ptr<DeviceMonitor> monitor = zmractl::StartDeviceMonitor();
    const std::string source = monitor->Source();
    EXPECT_TRUE(source == "device notifications" || source == "polling every second") << source;
    std::printf("the monitor under this Wine: %s\n", source.c_str());
}

TEST(DeviceMonitorUnderWine, AnInterfaceArrivalOrRemovalOnItsWindowWakesTheWaiter) {
    std::unique_ptr<DeviceMonitor> monitor = zmractl::StartDeviceMonitor();
    // Wine registers the notifications; a build where it does not must say so.
    ASSERT_EQ(monitor->Source(), "device notifications");
    HWND window = MonitorWindow();
    ASSERT_NE(window, nullptr);
    // Nothing is pending before the first message, so the Changed below can only come from it.
    EXPECT_EQ(monitor->Wait(20ms), DeviceMonitor::Event::TimedOut);
    DEV_BROADCAST_DEVICEINTERFACE_W arrival = {};
    arrival.dbcc_size = sizeof arrival;
    arrival.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    for (WPARAM kind : {static_cast<WPARAM>(DBT_DEVICEARRIVAL), static_cast<WPARAM>(DBT_DEVICEREMOVECOMPLETE)}) {
        // SendMessageW returns once the window procedure has handled the message, so `arrival` can
        // live on this stack.
        SendMessageW(window, WM_DEVICECHANGE, kind, reinterpret_cast<LPARAM>(&arrival));
        EXPECT_EQ(monitor->Wait(5s), DeviceMonitor::Event::Changed);
    }
    // Other device messages (a query, a configuration change) are no change.
    SendMessageW(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
    EXPECT_EQ(monitor->Wait(20ms), DeviceMonitor::Event::TimedOut);
    SendMessageW(window, WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, 0);
    EXPECT_EQ(monitor->Wait(5s), DeviceMonitor::Event::Resumed);
}

TEST(DeviceMonitorUnderWine, StopWakesTheWaiterAtOnce) {
    std::unique_ptr<DeviceMonitor> monitor = zmractl::StartDeviceMonitor();
    const auto started = std::chrono::steady_clock::now();
    monitor->Stop();
    EXPECT_EQ(monitor->Wait(10s), DeviceMonitor::Event::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // Stopped is a lasting state: the first Wait does not use it up.
    EXPECT_EQ(monitor->Wait(10s), DeviceMonitor::Event::Stopped);
}

TEST(DeviceMonitorUnderWine, NotifyWakesTheWaiter) {
    std::unique_ptr<DeviceMonitor> monitor = zmractl::StartDeviceMonitor();
    monitor->Notify();
    EXPECT_EQ(monitor->Wait(5s), DeviceMonitor::Event::Changed);
}

class PluggedFile : public ::testing::Test {
protected:
    void SetUp() override {
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        path_ = std::string(folder) + "zmra_plugged_" + std::to_string(GetCurrentProcessId());
        std::ofstream(path_) << "1 2";
        // The C runtime keeps its own copy of the environment, which getenv reads and this call
        // leaves alone, so the path is set in both.
        SetEnvironmentVariableA(zmra::sim::kPluggedVariable, path_.c_str());
        _putenv_s(zmra::sim::kPluggedVariable, path_.c_str());
    }
    void TearDown() override {
        _putenv_s(zmra::sim::kPluggedVariable, "");
        SetEnvironmentVariableA(zmra::sim::kPluggedVariable, nullptr);
        DeleteFileA(path_.c_str());
    }
    std::string path_;
};

TEST_F(PluggedFile, AChangeToTheFileWakesTheWaiterAndThePlugsFollowIt) {
    zmractl::SimCameras sims(2);
    EXPECT_TRUE(sims.Plugged(0));
    EXPECT_TRUE(sims.Plugged(1));
    std::unique_ptr<DeviceMonitor> monitor = zmractl::StartDeviceMonitor();
    std::ofstream(path_, std::ios::trunc) << "2";
    const DeviceMonitor::Event event = monitor->Wait(5s);
    EXPECT_EQ(event, DeviceMonitor::Event::Changed);
    // Waking the waiter does not move the plugs; this call does. The file counts cameras from 1
    // and Plugged from 0, so "2" leaves only Plugged(1) true.
    EXPECT_TRUE(sims.SyncWithPluggedFile());
    EXPECT_FALSE(sims.Plugged(0));
    EXPECT_TRUE(sims.Plugged(1));
    EXPECT_FALSE(sims.SyncWithPluggedFile()) << "nothing more changed";
}

}  // namespace
