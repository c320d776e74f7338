// The long-running commands (keep, list --follow) end cleanly on Ctrl-C
// and on SIGTERM (systemd's stop): the signal only stops the monitor they
// wait on, and they return from their loop as from any other command.
#pragma once

#include "host/device_monitor.h"

namespace zmractl {

class StopOnSignals {
public:
    // Until destroyed, SIGINT and SIGTERM (Ctrl-C, Ctrl-Break and the
    // console's close on Windows) call monitor.Stop().
    explicit StopOnSignals(DeviceMonitor &monitor);
    ~StopOnSignals();
    StopOnSignals(const StopOnSignals &) = delete;
    StopOnSignals &operator=(const StopOnSignals &) = delete;
};

}  // namespace zmractl
