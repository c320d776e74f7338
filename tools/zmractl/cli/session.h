// What a running command works with: the camera service, the output, and
// the camera and sensor it addresses. Commands call the service and only
// format what it gives back.
#pragma once

#include "cli/command.h"
#include "cli/output.h"
#include "service/camera_service.h"

#include <string>

namespace zmractl {

class SimCameras;

class Session {
public:
    Session(CameraService &service, Output &output, SimCameras *sim = nullptr)
        : service_(service), output_(output), sim_(sim) {}

    CameraService &Service() { return service_; }
    const ZmraApi &Api() const { return service_.Api(); }
    Output &Out() { return output_; }
    // The run's simulated cameras (--sim), or null.
    SimCameras *Sim() const { return sim_; }

    // The command's options, and the camera it addresses now (one of those
    // its --device named).
    const Target &CurrentTarget() const { return target_; }
    const CameraRef &Camera() const { return camera_; }
    void Address(const Target &target, const CameraRef &camera) {
        target_ = target;
        camera_ = camera;
    }

private:
    CameraService &service_;
    Output &output_;
    SimCameras *sim_;
    Target target_;
    CameraRef camera_;
};

}  // namespace zmractl
