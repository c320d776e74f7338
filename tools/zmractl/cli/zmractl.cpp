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
#include <map>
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
    for (size_t index = 0; index < plan.Size(); ++index) {
        PlannedCommand &planned = plan.At(index);
        try {
            planned.command->Run(session);
        } catch (const Failure &failure) {
            return Report(output, failure, planned.origin, planned.command->Name());
        }
    }
    return ToInt(ExitStatus::Ok);
}

// The identities of the cameras each --device word of the plan names, the
// word resolved once however many commands give it.
using ResolvedDevices = std::map<std::string, std::vector<std::string>>;

// The cameras a command addresses; none for a command that needs no camera.
std::vector<CameraRef> CamerasOf(const PlannedCommand &planned, const ResolvedDevices &devices) {
    std::vector<CameraRef> refs;
    if (!planned.command->NeedsCamera()) return refs;
    for (const std::string &identity : devices.at(planned.target.device))
        refs.push_back({identity, planned.target.sensorType, planned.target.sensor});
    return refs;
}

bool AddressesSeveral(const ResolvedDevices &devices) {
    std::set<std::string> identities;
    for (const auto &word : devices) identities.insert(word.second.begin(), word.second.end());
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
    if (!plan.NeedsLibrary()) return RunWithoutLibrary(plan, output);
    // Declared before the library so that they outlive it: the library
    // releases its references to the cameras when it is unloaded.
    std::optional<SimCameras> simCameras;
    if (options.simCameras) simCameras.emplace(*options.simCameras);

    std::string error;
    std::unique_ptr<LoadedLibrary> library = LoadedLibrary::Load(options.libraryPath, error);
    if (!library)
        throw Failure(ExitStatus::LibraryUnavailable, LibraryLoadFailure(error));
    const ZmraApi api = BindApi(*library);

    CameraService service(api);
    Session session(service, output, simCameras ? &*simCameras : nullptr);
    service.Rescan();
    // Every command's cameras before the first one runs: a --device that
    // names none touches no camera.
    ResolvedDevices devices;
    for (const Plan::DeviceWord &word : plan.DeviceWords()) {
        try {
            std::vector<std::string> &identities = devices[word.word];
            for (const ListedCamera *camera : ResolveDevices(word.word, service.Cameras()))
                identities.push_back(camera->identity);
        } catch (const Failure &failure) {
            if (IsCameraGone(failure)) output.SetDevice(word.word, false);
            const PlannedCommand &planned = plan.At(word.firstCommand);
            return Report(output,
                          Failure(failure.Status(), WithCommand(planned.command->Name(), failure.what())),
                          planned.origin, planned.command->Name());
        }
    }
    const bool several = AddressesSeveral(devices);
    int status = ToInt(ExitStatus::Ok);
    for (size_t i = 0; i < plan.Size(); ++i) {
        PlannedCommand &planned = plan.At(i);
        const std::vector<CameraRef> cameras = CamerasOf(planned, devices);
        if (cameras.empty()) {
            output.SetDevice({}, false);
            session.Address(planned.target, {});
            if (!RunOne(planned, session, output, status)) return status;
            continue;
        }
        for (const CameraRef &camera : cameras) {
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
