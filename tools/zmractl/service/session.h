// What a running command works with: the library's exports, the output,
// and the camera and sensor it addresses. The session turns every failed
// call into a Failure whose message says what failed, in words, with the
// library's result code.
#pragma once

#include "cli/command.h"
#include "service/failure.h"
#include "cli/output.h"
#include "host/zmra_api.h"

#include <string>

namespace zmractl {

class SimCameras;

class Session {
public:
    Session(const ZmraApi &api, Output &output) : api_(api), output_(output) {}

    const ZmraApi &Api() const { return api_; }
    Output &Out() { return output_; }
    const Target &CurrentTarget() const { return target_; }
    int32_t CameraCount() const { return cameraCount_; }
    // The run's simulated cameras (--sim), or null.
    SimCameras *Sim() const { return sim_; }
    void AttachSim(SimCameras *sim) { sim_ = sim; }

    // Fills the camera table once, before the first command.
    void Enumerate();
    // Selects the command's camera and sensor type (no camera traffic).
    void Address(const Command &command, const Target &target);

    // `function` when the library has it; else a Failure naming the export.
    template <class Function>
    Function *Need(Function *function, const char *exportName) const {
        if (function == nullptr) ThrowMissing(exportName);
        return function;
    }

    // A Failure "what: <words> (<code>)" unless `result` is 0.
    void Check(int32_t result, const std::string &what) const;

private:
    [[noreturn]] static void ThrowMissing(const char *exportName);

    const ZmraApi &api_;
    Output &output_;
    Target target_;
    int32_t cameraCount_ = 0;
    SimCameras *sim_ = nullptr;
};

// `session.Need(...)` for the export of that name: ZMRA_NEED(session, GetExposureTime).
#define ZMRA_NEED(session, name) (session).Need((session).Api().name, "zMRAEAWB_" #name)

}  // namespace zmractl
