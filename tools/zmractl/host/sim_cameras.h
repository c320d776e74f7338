// `--sim N`: simulated cameras that the system lists as video input devices
// for as long as this object lives, so that every command works without
// hardware. On Linux they are registered with the platform layer that the
// library enumerates; on Windows the simulated camera's COM server is
// registered for the current user and the registration removed again.
//
// Cameras can be unplugged and plugged in again while zmractl runs, for
// hot-plug without hardware: through SetPlugged (the panel's
// /api/sim/plug), or through the file that ZMRA_SIM_PLUGGED names
// (sim_plugged.h), which SyncWithPluggedFile reads. An unplugged camera
// leaves the system's listing; plugged in again it is a camera as new.
#pragma once

#include <memory>

#if !defined(_WIN32)
namespace zmra::sim {
class SimCamera;
}
#endif

namespace zmractl {

class SimCameras {
public:
    static constexpr int kMaxCount = 10;

    // Registers `count` cameras (1 to kMaxCount); throws a Failure when the
    // system will not take them.
    explicit SimCameras(int count);
    // Removes the registrations. Call it after the library is unloaded.
    ~SimCameras();
    SimCameras(const SimCameras &) = delete;
    SimCameras &operator=(const SimCameras &) = delete;

    int Count() const;
    bool Plugged(int index) const;
    // Plugs camera `index` (0-based) in or out; false when it already was.
    // Plugged in, it is a camera as new (its contents lost with its power),
    // listed after the cameras that stayed.
    bool SetPlugged(int index, bool plugged);
    // Follows the ZMRA_SIM_PLUGGED file; true when a camera came or went.
    bool SyncWithPluggedFile();
    // How many plugs and unplugs there were: a watcher lists the cameras
    // again when it changes. Safe from any thread.
    unsigned Changes() const;

#if !defined(_WIN32)
    // Camera `index` (0-based, plugged in or not), for tests and the
    // thread that plugs; a camera plugged in again is another object.
    zmra::sim::SimCamera &Camera(int index);
    // The same with a reference of the caller's own (given back with
    // Release), safe from any thread: a panel's picture takes it while its
    // worker may plug the camera in as new and let the old one go.
    zmra::sim::SimCamera *Hold(int index);
#endif
    // Takes camera `index` out of the system's listing, as unplugging it
    // would, and puts it back at the listing's end, as plugging it in again
    // would. Its contents stay. False where the system's listing cannot be
    // changed from here (Windows).
    bool Unplug(int index);
    bool Replug(int index);

private:
    struct Registration;
    std::unique_ptr<Registration> registration_;
};

}  // namespace zmractl
