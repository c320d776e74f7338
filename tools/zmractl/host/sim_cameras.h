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
    // Camera `index` in the order the system lists them, for tests.
    zmra::sim::SimCamera &Camera(int index);
#endif

private:
    struct Registration;
    std::unique_ptr<Registration> registration_;
};

}  // namespace zmractl
