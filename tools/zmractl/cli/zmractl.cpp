// One run: parse everything, then register the simulated cameras, load the
// library, enumerate, and run the commands in order until one fails.
#include "cli/zmractl.h"

#include "cli/command_line.h"
#include "service/failure.h"
#include "host/library_loader.h"
#include "cli/output.h"
#include "cli/session.h"
#include "host/sim_cameras.h"
#include "cli/version.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>

namespace zmractl {
namespace {

// "get: pu.gain: ..." for a failure of a control that get read; messages
// that already start with the command ("gpio 1: ...") stay as they are.
std::string WithCommand(const std::string &command, const std::string &message) {
    if (message.rfind(command + ":", 0) == 0 || message.rfind(command + " ", 0) == 0) {
        return message;
    }
    return command + ": " + message;
}

int Report(Output &output, const Failure &failure, const std::string &origin = {},
           const std::string &command = {}) {
    const int status = ToInt(failure.Status());
    output.Failure(origin, command, failure.what(), failure.ResultCode(), status);
    return status;
}

// Commands that need no library (completion) run without loading it.
int RunWithoutLibrary(Plan &plan, Output &output) {
    ZmraApi none;
    CameraService service(none);
    Session session(service, output);
    for (PlannedCommand &planned : plan.commands) {
        try {
            planned.command->Run(session);
        } catch (const Failure &failure) {
            return Report(output, failure, planned.origin, planned.command->Name());
        }
    }
    return ToInt(ExitStatus::Ok);
}

// The cameras a command addresses, from the listing; none for a command
// that needs no camera.
std::vector<CameraRef> CamerasOf(const PlannedCommand &planned, const CameraService &service) {
    std::vector<CameraRef> refs;
    if (!planned.command->NeedsCamera()) return refs;
    for (const ListedCamera *camera : ResolveDevices(planned.target.device, service.Cameras()))
        refs.push_back({camera->identity, planned.target.sensorType, planned.target.sensor});
    return refs;
}

bool AddressesSeveral(const std::vector<std::vector<CameraRef>> &cameras) {
    std::set<std::string> identities;
    for (const std::vector<CameraRef> &refs : cameras)
        for (const CameraRef &ref : refs) identities.insert(ref.identity);
    return identities.size() > 1;
}

// Runs one command on one camera (or on none); false when it failed.
bool RunOne(PlannedCommand &planned, Session &session, Output &output, int &status) {
    try {
        planned.command->Run(session);
        return true;
    } catch (const Failure &failure) {
        status = Report(output,
                        Failure(failure.Status(), WithCommand(planned.command->Name(), failure.what()),
                                failure.ResultCode()),
                        planned.origin, planned.command->Name());
        return false;
    }
}

int RunPlan(const GlobalOptions &options, Plan &plan, Output &output) {
    if (std::none_of(plan.commands.begin(), plan.commands.end(),
                     [](const PlannedCommand &planned) { return planned.command->NeedsLibrary(); })) {
        return RunWithoutLibrary(plan, output);
    }
    // Declared before the library so that they outlive it: the library
    // releases its references to the cameras when it is unloaded.
    std::optional<SimCameras> simCameras;
    if (options.simCameras) simCameras.emplace(*options.simCameras);

    std::string error;
    std::unique_ptr<LoadedLibrary> library = LoadedLibrary::Load(options.libraryPath, error);
    if (!library)
        throw Failure(ExitStatus::LibraryUnavailable, "cannot load the library: " + error);
    const ZmraApi api = BindApi(*library);

    CameraService service(api);
    Session session(service, output, simCameras ? &*simCameras : nullptr);
    service.Rescan();
    // Every command's cameras before the first one runs: a --device that
    // names none touches no camera.
    std::vector<std::vector<CameraRef>> cameras;
    for (const PlannedCommand &planned : plan.commands) {
        try {
            cameras.push_back(CamerasOf(planned, service));
        } catch (const Failure &failure) {
            if (IsCameraGone(failure)) output.SetDevice(planned.target.device, false);
            return Report(output,
                          Failure(failure.Status(), WithCommand(planned.command->Name(), failure.what())),
                          planned.origin, planned.command->Name());
        }
    }
    const bool several = AddressesSeveral(cameras);
    int status = ToInt(ExitStatus::Ok);
    for (size_t i = 0; i < plan.commands.size(); ++i) {
        PlannedCommand &planned = plan.commands[i];
        if (cameras[i].empty()) {
            output.SetDevice({}, false);
            session.Address(planned.target, {});
            if (!RunOne(planned, session, output, status)) return status;
            continue;
        }
        for (const CameraRef &camera : cameras[i]) {
            output.SetDevice(camera.identity, several);
            session.Address(planned.target, camera);
            if (!RunOne(planned, session, output, status)) return status;
        }
    }
    return status;
}

}  // namespace

int RunZmractl(const std::vector<std::string> &args, Console &console) {
    GlobalOptions options;
    try {
        options = ParseGlobalOptions(args);
    } catch (const Failure &failure) {
        Output early(console.out, console.err, AsksForJson(args), false);
        return Report(early, failure);
    }
    Output output(console.out, console.err, options.json, console.outIsTerminal);
    try {
        if (!options.help.empty()) {
            output.Plain(options.help);
            return ToInt(ExitStatus::Ok);
        }
        if (options.version) return PrintVersions(options.libraryPath, output);
        Plan plan = PlanCommands(options.commandTokens, options.defaults, console.in, options.json);
        if (!plan.help.empty()) {
            output.Plain(plan.help);
            return ToInt(ExitStatus::Ok);
        }
        return RunPlan(options, plan, output);
    } catch (const Failure &failure) {
        return Report(output, failure);
    } catch (const std::exception &unexpected) {
        return Report(output, Failure(ExitStatus::CameraFailure,
                                      std::string("unexpected failure: ") + unexpected.what()));
    }
}

}  // namespace zmractl
