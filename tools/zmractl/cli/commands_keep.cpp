// keep: settings that stick. Applies each camera's default profile at
// start and whenever the camera appears, optionally puts back what another
// program changed, and logs one line per action until SIGINT or SIGTERM.
#include "cli/command_registry.h"
#include "cli/follow_cameras.h"
#include "cli/stop_signals.h"
#include "host/device_monitor.h"
#include "host/sim_cameras.h"
#include "service/keeper.h"
#include "cli/session.h"

#include <cmath>

namespace zmractl {
namespace {

// The limits of --check-every, from a tenth of a second to one day. The lower one becomes 100 ms
// in Run, so a given interval cannot round down to zero.
constexpr double kShortestCheckSeconds = 0.1;
constexpr double kLongestCheckSeconds = 86400;

class KeepCommand final : public Command {
public:
    std::string Name() const override { return "keep"; }
    // Run does not use the session's own camera. It can therefore start with nothing plugged in
    // and pick cameras up as they appear.
    bool NeedsCamera() const override { return false; }

    void Define(CLI::App &app) override {
        app.add_option("--check-every", checkSeconds_,
                       "Also read the values back every S seconds and put back those another "
                       "program changed")
            ->type_name("S")
            ->check(CLI::Range(kShortestCheckSeconds, kLongestCheckSeconds));
        app.add_option("--profile", profile_, "The profile to keep ('default')");
    }

    // A bad profile name ends the command here, before the monitor and the signal handling are set
    // up.
    void Prepare(PrepareContext &) override { CheckProfileName(profile_); }

    void Run(Session &session) override {
        CameraService &service = session.Service();
        const ProfileStore store(DefaultProfileFolder());
        std::unique_ptr<DeviceMonitor> monitor = StartDeviceMonitor();
        // Declared after the monitor it refers to, so it is destroyed first. Keep this order.
        StopOnSignals stop(*monitor);
        session.Out().Note("keep: profiles '" + profile_ + "' from " + store.Folder().string() +
                           "; cameras followed through " + monitor->Source() +
                           "; Ctrl-C or SIGTERM ends it");
        // The keeper gets the service, the store and a callback that holds the session by
        // reference. All of them outlive it, since RunKeeper below does not return until the loop
        // has ended. Each entry is reported in both forms, JSON and text.
        Keeper keeper(service, store,
                      [&session](const KeepEntry &entry) { session.Out().Result(entry.Json(), entry.Text()); },
                      profile_);
        KeepLoopOptions options;
        // Zero means that --check-every was not given, because the option's range excludes it.
        // Then checkEvery keeps its default. A value of 1.5 becomes 1500 ms.
        if (checkSeconds_ > 0) {
            options.checkEvery = std::chrono::milliseconds(std::llround(checkSeconds_ * 1000));
        }
        // The hook runs ahead of a listing, so that the listing already reflects the plugged file.
        options.beforeListing = [&session] { FollowPluggedFile(session); };
        RunKeeper(keeper, *monitor, options);
    }

private:
    double checkSeconds_ = 0;
    std::string profile_ = kDefaultProfile;
};

}  // namespace

void AddKeepCommand(std::vector<CommandEntry> &commands) {
    commands.push_back(
        {"keep", "Keep each camera's default profile applied: at start, on every plug, on resume",
         [] { return std::make_unique<KeepCommand>(); },
         "Runs until Ctrl-C or SIGTERM. Each action is one line: the time, the camera's identity, "
         "what was written and what read back different (--json: one object per line). A camera "
         "without the profile is left alone; one that fails is logged, and the others are kept. "
         "Save a camera's profile first with 'zmractl profile save'. "
         "systemd: 'systemctl --user enable --now zmractl-keep.service'."});
}

}  // namespace zmractl
