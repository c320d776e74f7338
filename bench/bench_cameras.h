// The cameras every benchmark runs against: ten simulated cameras listed
// with the platform's device enumerator, keeping no traffic log, enumerated
// by the library and the first one selected.
#pragma once

#include "sim_camera.h"

#include <vector>

namespace zmra::bench {

class BenchCameras {
public:
    static constexpr int kCount = 10;

    BenchCameras();
    ~BenchCameras();
    BenchCameras(const BenchCameras &) = delete;
    BenchCameras &operator=(const BenchCameras &) = delete;

    // The camera the library has selected.
    sim::SimCamera &Selected() { return *cameras_.front(); }
    const std::vector<sim::SimCamera *> &All() const { return cameras_; }

    void SetLogging(bool on);
    void ClearLogs();

private:
    std::vector<sim::SimCamera *> cameras_;  // one reference each
    std::vector<int> deviceIds_;
};

}  // namespace zmra::bench
