// Tells when the cameras the system lists may have changed, so that keep,
// list --follow and the panel list them again instead of asking on a
// timer. What it listens to, per platform:
//   Linux    the video4linux subsystem's uevents, through libudev's monitor
//            (after udev has made the device node);
//   Windows  device-arrival and removal notifications of the video capture
//            interface classes on a message-only window, and resume from
//            suspend; where the system gives no notifications, it says so
//            every second instead (polling);
//   both     the ZMRA_SIM_PLUGGED file of the simulated cameras, and
//            Notify() from this process (a simulated plug).
// A wake-up says only "list again": the caller compares the listing with
// the last one, so a spurious or repeated wake-up costs one listing.
#pragma once

#include <chrono>
#include <memory>
#include <string>

namespace zmractl {

class DeviceMonitor {
public:
    enum class Event {
        Changed,   // a camera may have come or gone
        Resumed,   // the system resumed from suspend: cameras may have lost their settings
        TimedOut,  // nothing within the timeout
        Stopped,   // Stop() was called
    };

    virtual ~DeviceMonitor() = default;

    // Waits up to `timeout` for the next event. Events that came while
    // nobody waited are kept (coalesced into one).
    virtual Event Wait(std::chrono::milliseconds timeout) = 0;
    // Wakes the waiter with Changed: a change this process made itself.
    virtual void Notify() = 0;
    // Every Wait from now on answers Stopped. Safe in a signal handler on
    // Linux, and from any thread.
    virtual void Stop() = 0;
    // What it listens to, for the log: "udev", "device notifications",
    // "polling every second".
    virtual std::string Source() const = 0;
};

// Starts listening. Throws a Failure when the system refuses every way of
// listening (on Windows the polling fallback always works).
std::unique_ptr<DeviceMonitor> StartDeviceMonitor();

}  // namespace zmractl
