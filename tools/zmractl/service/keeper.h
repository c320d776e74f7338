// keep: every camera's "default" profile put back whenever the camera is
// there (at start, when it is plugged in, after a resume), and, on request,
// the values that another program changed put back too. Each thing done is
// one entry for the log; a camera that fails is logged and the others are
// kept all the same.
#pragma once

#include "host/device_monitor.h"
#include "service/camera_changes.h"
#include "service/camera_service.h"
#include "service/profile_store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zmractl {

// One line of keep's log.
struct KeepEntry {
    enum class Action {
        Applied,     // the profile was written whole
        Reapplied,   // settings another program had changed were written again
        NoProfile,   // a camera without the profile: left alone
        Gone,        // a kept camera was unplugged
        Failed,      // something failed; `error` says what
    };
    std::chrono::system_clock::time_point time;
    Action action = Action::Applied;
    std::string camera;   // the identity; empty when the listing itself failed
    std::string name;     // the camera's display name
    std::string profile;  // the profile's name
    nlohmann::json written = nlohmann::json::object();    // setting: value written
    nlohmann::json changed = nlohmann::json::object();    // Reapplied: setting: value found
    nlohmann::json differing = nlohmann::json::object();  // setting: value read back, where not as written
    std::string error;
    // How long the profile's writes and read-backs took (Applied, Reapplied).
    std::chrono::nanoseconds writing{0};

    // "applied", "reapplied", "no profile", "gone", "failed".
    std::string ActionWord() const;
    // The JSON line (without the output's own fields).
    nlohmann::json Json() const;
    // "2026-12-25T12:30:00.123Z sim:1 applied default: exposure 20 ms, gain 2; ..."
    std::string Text() const;
};

// "2026-12-25T12:30:00.123Z".
std::string FormatLogTime(std::chrono::system_clock::time_point time);

class Keeper {
public:
    using Log = std::function<void(const KeepEntry &)>;

    Keeper(CameraService &service, const ProfileStore &store, Log log,
           std::string profile = kDefaultProfile);

    // Lists the cameras and applies the profile to every one listed.
    void ApplyToAll();
    // Lists the cameras again: applies the profile to those that came, and
    // to those it failed on before (a camera seen before its node was
    // ready, a write that failed), and logs the kept ones that went.
    void FollowListing();
    // Reads back every kept camera's settings and writes again those that
    // differ from what the camera held after keep wrote them.
    void CheckValues();

    // The cameras whose values keep follows now.
    size_t KeptCount() const { return kept_.size(); }

private:
    struct Kept {
        ListedCamera camera;
        CameraRef ref;
        SettingsDocument profile;
        // What the camera held after keep's last write, by setting.
        std::map<const Control *, nlohmann::json> held;
    };

    std::vector<ListedCamera> List();
    void Apply(const ListedCamera &camera);
    void Check(Kept &kept);
    void Forget(const std::string &identity);
    KeepEntry Entry(KeepEntry::Action action, const ListedCamera &camera) const;

    CameraService &service_;
    const ProfileStore &store_;
    Log log_;
    std::string profile_;
    std::vector<ListedCamera> listed_;
    std::vector<Kept> kept_;
    std::set<std::string> retry_;  // present, but the last apply failed
};

struct KeepLoopOptions {
    // Reads back this often; none: only on plug and resume.
    std::optional<std::chrono::milliseconds> checkEvery;
    // Called before each listing after a wake-up (the simulated cameras
    // follow their plug file there).
    std::function<void()> beforeListing;
};

// ApplyToAll, then follows the monitor until it is stopped.
void RunKeeper(Keeper &keeper, DeviceMonitor &monitor, const KeepLoopOptions &options);

}  // namespace zmractl
