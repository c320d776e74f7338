// `--sim N`: simulated cameras that the system lists as video input devices
// for as long as this object lives, so that every command works without
// hardware. On Linux they are registered with the platform layer that the
// library enumerates; on Windows the simulated camera's COM server is
// registered for the current user and the registration removed again.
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

#if !defined(_WIN32)
    // Camera `index` (0 for sim:1) in the order they were registered, for
    // tests.
    zmra::sim::SimCamera &Camera(int index);
#endif
    int Count() const;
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
