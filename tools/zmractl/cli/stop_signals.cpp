/*
 * Routes Ctrl-C and termination requests to one DeviceMonitor through an atomic global pointer,
 * for as long as a StopOnSignals object lives.
 */
#include "cli/stop_signals.h"

#include <atomic>
#include <csignal>

#if defined(_WIN32)
#include <windows.h>
#endif

namespace zmractl {
namespace {

// One scope at a time; a signal handler can reach nothing else.
std::atomic<DeviceMonitor *> stopping{nullptr};

#if defined(_WIN32)
BOOL WINAPI OnConsoleEvent(DWORD) {
    DeviceMonitor *monitor = stopping.load();
    // FALSE hands the event on to the next handler; TRUE below ends the handling, so the default
    // one does not terminate the process.
    if (monitor == nullptr) return FALSE;
    monitor->Stop();
    return TRUE;
}
#else
struct sigaction previousInt, previousTerm;

extern "C" void OnStopSignal(int) {
    DeviceMonitor *monitor = stopping.load();
    if (monitor != nullptr) monitor->Stop();  // an atomic store and a write(2)
}
#endif

}  // namespace

StopOnSignals::StopOnSignals(DeviceMonitor &monitor) {
    // Set before the handlers go in, so that a signal arriving right after finds the monitor.
    stopping = &monitor;
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
    struct sigaction action = {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, &previousInt);
    sigaction(SIGTERM, &action, &previousTerm);
#endif
}

StopOnSignals::~StopOnSignals() {
#if defined(_WIN32)
    SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
#else
    // Puts back what was there before, not SIG_DFL, so a handler of the host process survives.
    sigaction(SIGINT, &previousInt, nullptr);
    sigaction(SIGTERM, &previousTerm, nullptr);
#endif
    stopping = nullptr;
}

}  // namespace zmractl
