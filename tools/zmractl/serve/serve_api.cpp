#include "serve/serve_api.h"

#include "cli/command_registry.h"
#include "cli/name_match.h"
#include "serve/serve_controls.h"
#include "service/settings_document.h"
#include "host/sim_cameras.h"
#include "cli/text_format.h"

#if !defined(_WIN32)
#include "sim_camera.h"
#endif

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace zmractl {
namespace {

constexpr char kApiPrefix[] = "/api/";
constexpr char kControlsPath[] = "/api/controls";
// The flash area the library serves; one write takes 1 to all of it.
constexpr size_t kFlashBytes = 256;
constexpr int kLongestStallMs = 60000;

using Json = nlohmann::json;

// The control table makes entries for unnamed property ids ("pu.42") on
// first use, which is not safe from several threads at once; the handlers
// look names up under this lock.
std::mutex tableLookups;

// One zmractl command, parsed and checked by the command line's own code.
std::shared_ptr<PlannedCommand> Planned(const std::vector<std::string> &words) {
    std::istringstream noInput;
    Plan plan = PlanCommands(words, Target{}, noInput, true);
    if (plan.commands.size() != 1) throw BadInput("expected one command");
    return std::make_shared<PlannedCommand>(std::move(plan.commands.front()));
}

// "[json.exception.parse_error.101] parse error at ..." without the bracket.
std::string JsonMessage(const std::exception &error) {
    std::string message = error.what();
    if (!message.empty() && message[0] == '[') {
        const size_t close = message.find("] ");
        if (close != std::string::npos) message = message.substr(close + 2);
    }
    return message;
}

Json ParseObject(const std::string &body, bool emptyIsObject = false) {
    if (emptyIsObject && body.find_first_not_of(" \t\r\n") == std::string::npos) {
        return Json::object();
    }
    Json parsed;
    try {
        parsed = Json::parse(body);
    } catch (const Json::exception &error) {
        throw BadInput("the body is not JSON: " + JsonMessage(error));
    }
    if (!parsed.is_object()) throw BadInput("the body must be a JSON object");
    return parsed;
}

// A typing mistake in a field name is refused rather than ignored.
void OnlyFields(const Json &body, std::initializer_list<const char *> fields) {
    for (const auto &item : body.items()) {
        if (std::none_of(fields.begin(), fields.end(),
                         [&](const char *field) { return item.key() == field; })) {
            throw BadInput("unknown field '" + item.key() + "'");
        }
    }
}

int WholeNumber(const Json &body, const char *field) {
    const Json &value = body.at(field);
    if (!value.is_number_integer()) {
        throw BadInput(std::string("'") + field + "' must be a whole number, not " + value.dump());
    }
    const int64_t number = value.get<int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) {
        throw BadInput(std::string("'") + field + "' is out of range: " + value.dump());
    }
    return static_cast<int>(number);
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower >= 'a' && lower <= 'f') return lower - 'a' + 10;
    return -1;
}

std::vector<uint8_t> FlashBytes(const Json &body) {
    if (!body.contains("hex") || !body["hex"].is_string()) {
        throw BadInput("'hex' must hold the bytes to write as hexadecimal text");
    }
    const std::string hex = body["hex"].get<std::string>();
    if (hex.size() % 2 != 0) throw BadInput("'hex' has an odd number of digits");
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            throw BadInput("'hex' holds a character that is no hex digit at " + std::to_string(i));
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    if (bytes.empty()) throw BadInput("empty, nothing to write");
    if (bytes.size() > kFlashBytes) {
        throw BadInput(std::to_string(bytes.size()) + " bytes are more than the " +
                       std::to_string(kFlashBytes) + " the flash area holds");
    }
    return bytes;
}

Json CamerasOf(const Json &listed) {
    Json cameras = Json::array();
    if (listed.contains("devices")) cameras = listed["devices"];
    return cameras;
}

Json TargetJson(const Target &target) {
    return {{"device", target.device},
            {"sensor_type", target.sensorType},
            {"sensor", target.sensor}};
}

bool QueryFlag(const std::map<std::string, std::string> &query, const std::string &name) {
    const auto found = query.find(name);
    if (found == query.end()) return false;
    if (found->second.empty() || found->second == "1" || found->second == "true") return true;
    if (found->second == "0" || found->second == "false") return false;
    throw BadInput("'" + name + "' must be 1 or 0, not '" + found->second + "'");
}

}  // namespace

PanelApi::PanelApi(CameraWorker &worker, bool simulated)
    : worker_(worker), simulated_(simulated) {
    // The camera list before the first request.
    // The page's first look at the list finds it filled (or the reason
    // why not); a camera that hangs here is reported like any other.
    worker_.Run([this](CameraContext &context) { return Json{{"cameras", ListCameras(context)}}; });
}

// Enumerates and publishes the list, or why there is none.
Json PanelApi::ListCameras(CameraContext &context) {
    auto list = Planned({"list"});
    try {
        context.Camera().Enumerate();
        const Json cameras = CamerasOf(context.Run(*list));
        worker_.Publish(cameras, context.Selected());
        return cameras;
    } catch (const Failure &failure) {
        worker_.Publish(Json::array(), context.Selected(), failure.what());
        throw;
    }
}

Answer PanelApi::Handle(const ApiRequest &request) {
    try {
        return Route(request);
    } catch (const Failure &failure) {
        return FailureAnswer(failure);
    } catch (const std::exception &unexpected) {
        return ErrorAnswer(500, std::string("unexpected failure: ") + unexpected.what());
    }
}

Answer PanelApi::Route(const ApiRequest &request) {
    const std::string &path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    struct Route {
        const char *path;
        bool get;
        bool post;
    };
    // Which methods each path takes: a wrong method is told apart from a
    // wrong path.
    static const Route kRoutes[] = {
        {"/api/state", true, false},    {"/api/select", false, true},
        {"/api/rescan", false, true},   {"/api/controls", true, false},
        {"/api/accel", true, false},    {"/api/flash", true, true},
        {"/api/settings", true, true},  {"/api/sim/fault", false, true},
        {"/api/sim/stall", false, true},
    };
    const std::string controlPrefix = std::string(kControlsPath) + "/";
    const bool isControl = path.rfind(controlPrefix, 0) == 0;
    const Route *route = nullptr;
    for (const Route &each : kRoutes) {
        if (path == each.path) route = &each;
    }
    if (route == nullptr && !isControl) return ErrorAnswer(404, "no such request: " + path);
    if (isControl ? !post : !((get && route->get) || (post && route->post))) {
        return ErrorAnswer(405, request.method + " is not taken by " + path);
    }
    if (path.rfind("/api/sim/", 0) == 0 && !simulated_) {
        return ErrorAnswer(404, path + " is there only for simulated cameras (--sim)");
    }

    if (isControl) return SetControl(path.substr(controlPrefix.size()), ParseObject(request.body));
    if (path == "/api/state") return State();
    if (path == "/api/select") return Select(ParseObject(request.body));
    if (path == "/api/rescan") {
        ParseObject(request.body, true);
        return Rescan();
    }
    if (path == "/api/controls") return Controls();
    if (path == "/api/accel") return Accelerometer();
    if (path == "/api/flash") return get ? ReadFlash() : WriteFlash(ParseObject(request.body));
    if (path == "/api/settings") {
        return get ? SaveSettings() : LoadSettings(request.body, QueryFlag(request.query, "dry_run"));
    }
    if (path == "/api/sim/fault") return InjectFault(ParseObject(request.body));
    return Stall(ParseObject(request.body));
}

Answer PanelApi::State() {
    const WorkerSnapshot snapshot = worker_.Snapshot();
    Json body = TargetJson(snapshot.selected);
    body["ok"] = true;
    body["cameras"] = snapshot.cameras;
    body["busy"] = snapshot.busy;
    if (!snapshot.listError.empty()) body["list_error"] = snapshot.listError;
    body["simulated"] = simulated_;
    body["answer_time_ms"] = worker_.AnswerTime().count();
    return {200, body};
}

Answer PanelApi::Select(const Json &body) {
    OnlyFields(body, {"device", "sensor_type", "sensor"});
    Target target = worker_.Snapshot().selected;
    // The options of the command line, checked by its own parser.
    std::vector<std::string> words;
    if (body.contains("device")) {
        words.insert(words.end(), {"--device", std::to_string(WholeNumber(body, "device"))});
    }
    if (body.contains("sensor_type")) {
        words.insert(words.end(),
                     {"--sensor-type", std::to_string(WholeNumber(body, "sensor_type"))});
    }
    if (body.contains("sensor")) {
        words.insert(words.end(), {"--sensor", std::to_string(WholeNumber(body, "sensor"))});
    }
    words.push_back("list");
    const GlobalOptions options = ParseGlobalOptions(words);
    if (body.contains("device")) target.device = options.defaults.device;
    if (body.contains("sensor_type")) target.sensorType = options.defaults.sensorType;
    if (body.contains("sensor")) target.sensor = options.defaults.sensor;

    return worker_.Run([this, target](CameraContext &context) {
        // Kept only once the camera and sensor type could be selected.
        const Target earlier = context.Selected();
        context.Selected() = target;
        try {
            context.Address();
        } catch (const Failure &) {
            context.Selected() = earlier;
            throw;
        }
        worker_.Publish(worker_.Snapshot().cameras, target);
        return TargetJson(target);
    });
}

Answer PanelApi::Rescan() {
    return worker_.Run([this](CameraContext &context) {
        return Json{{"cameras", ListCameras(context)}};
    });
}

namespace {

// A failure of the control table's calls, which do not name the control.
[[noreturn]] void Rethrow(const Control &control, const Failure &failure) {
    throw Failure(failure.Status(), control.name + ": " + failure.what(), failure.ResultCode());
}

}  // namespace

Answer PanelApi::Controls() {
    return worker_.Run([](CameraContext &context) {
        const std::vector<ControlReading> readings = DiscoverControls(context.Address());
        Json controls = Json::array();
        for (const ControlReading &reading : readings) controls.push_back(PanelEntry(reading));
        return Json{{"controls", controls}, {"selected", TargetJson(context.Selected())}};
    });
}

Answer PanelApi::SetControl(const std::string &name, const Json &body) {
    std::unique_lock<std::mutex> lookup(tableLookups);
    const Control *found = FindControl(name);
    if (found == nullptr) {
        return ErrorAnswer(404, "unknown control '" + name + "'" + DidYouMean(name, ControlNames()));
    }
    const Control &control = *found;
    OnlyFields(body, {"value"});
    if (!body.contains("value")) throw BadInput("'value' is missing");
    if (!control.writable) throw BadInput(control.name + ": read only, cannot be set");
    // The control table's own check, as for `zmractl set`.
    const Json value = CheckControlValue(control, TableValue(control, body["value"]));
    lookup.unlock();
    return worker_.Run([&control, value](CameraContext &context) {
        SetOutcome outcome;
        try {
            outcome = WriteControl(control, context.Address(), value);
        } catch (const Failure &failure) {
            Rethrow(control, failure);
        }
        Json answer = {{"name", control.name}, {"requested", outcome.requested}};
        if (outcome.held) {
            answer["value"] = *outcome.held;
            answer["clamped"] = outcome.clamped;
        } else {
            answer["value"] = outcome.requested;
            answer["set_only"] = true;
        }
        return answer;
    });
}

Answer PanelApi::Accelerometer() {
    return worker_.Run([](CameraContext &context) {
        const Control &accel = *FindControl("accel");
        try {
            return Json{{"values", ReadControl(accel, context.Address())}};
        } catch (const Failure &failure) {
            Rethrow(accel, failure);
        }
    });
}

Answer PanelApi::ReadFlash() {
    auto dump = Planned({"flash", "dump"});
    return worker_.Run([dump](CameraContext &context) {
        const Json dumped = context.Run(*dump);
        return Json{{"bytes", dumped.at("bytes")}, {"hex", dumped.at("data")}};
    });
}

Answer PanelApi::WriteFlash(const Json &body) {
    OnlyFields(body, {"hex", "confirm"});
    const std::vector<uint8_t> bytes = FlashBytes(body);
    if (!body.contains("confirm") || body["confirm"] != true) {
        throw BadInput("refused: writing the flash needs \"confirm\": true");
    }
    return worker_.Run([bytes](CameraContext &context) {
        context.Address();
        Session &session = context.Camera();
        const int32_t size = static_cast<int32_t>(bytes.size());
        const int32_t written = ZMRA_NEED(session, WriteFlash)(bytes.data(), size);
        if (written != size) {
            throw Failure(ExitStatus::CameraFailure,
                          "flash write: the camera did not take the " + std::to_string(size) +
                              " bytes (the flash may hold part of them)");
        }
        std::vector<uint8_t> back(kFlashBytes, 0);
        const int32_t read = ZMRA_NEED(session, ReadFlash)(back.data(), int32_t(kFlashBytes));
        if (read != static_cast<int32_t>(kFlashBytes)) {
            throw Failure(ExitStatus::CameraFailure,
                          "flash write: written, but the check read gave " +
                              std::to_string(read < 0 ? 0 : read) + " of " +
                              std::to_string(kFlashBytes) + " bytes");
        }
        size_t differing = 0;
        size_t first = 0;
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (back[i] != bytes[i] && differing++ == 0) first = i;
        }
        if (differing > 0) {
            throw Failure(ExitStatus::CameraFailure,
                          "flash write: the flash holds other bytes than written at " +
                              std::to_string(differing) + " of " + std::to_string(bytes.size()) +
                              " offsets, the first at " + std::to_string(first));
        }
        return Json{{"written", size}, {"verified", true}, {"hex", HexString(back)}};
    });
}

Answer PanelApi::SaveSettings() {
    return worker_.Run([](CameraContext &context) {
        return Json{{"document", zmractl::SaveSettings(context.Address(), context.Selected().sensorType)}};
    });
}

// `zmractl load`'s document and checks: the whole file is checked before
// the camera sees any of it.
Answer PanelApi::LoadSettings(const std::string &body, bool dryRun) {
    std::shared_ptr<const SettingsDocument> document;
    try {
        std::lock_guard<std::mutex> lookup(tableLookups);
        document = std::make_shared<const SettingsDocument>(ParseSettings(body));
    } catch (const Failure &failure) {
        throw Failure(failure.Status(), std::string("settings: ") + failure.what());
    }
    return worker_.Run([document, dryRun](CameraContext &context) {
        RequireSensorType(*document, context.Selected().sensorType);
        ControlTarget target = context.Address();
        // The values belong to the sensor the file was saved from.
        target.sensor = document->sensor;
        Json settings = Json::array();
        std::string report;
        if (dryRun) {
            report = "Would write, in this order (sensor " + std::to_string(document->sensor) + "):";
            for (const Setting &setting : document->settings) {
                settings.push_back({{"name", setting.control->name}, {"value", setting.value}});
                report += "\n  " + setting.control->name + " " +
                          FormatControlValue(*setting.control, setting.value);
            }
            return Json{{"dry_run", true}, {"settings", settings}, {"report", report}};
        }
        size_t differing = 0;
        std::string differences;
        for (const AppliedSetting &applied : ApplySettings(*document, target)) {
            const Control &control = *applied.control;
            Json entry = {{"name", control.name}, {"requested", applied.outcome.requested}};
            if (applied.outcome.held) {
                entry["value"] = *applied.outcome.held;
                entry["clamped"] = applied.outcome.clamped;
                if (applied.outcome.clamped) {
                    ++differing;
                    differences += "\n  " + control.name + ": asked " +
                                   FormatControlValue(control, applied.outcome.requested) +
                                   ", camera holds " +
                                   FormatControlValue(control, *applied.outcome.held);
                }
            }
            settings.push_back(entry);
        }
        report = "Loaded " + Counted(settings.size(), "setting") + "; " +
                 (differing == 0 ? "the camera holds them all"
                                 : std::to_string(differing) + " differ:" + differences);
        return Json{{"dry_run", false}, {"settings", settings}, {"report", report}};
    });
}

Answer PanelApi::InjectFault(const Json &body) {
#if defined(_WIN32)
    (void)body;
    return ErrorAnswer(501, "faults are injected into simulated cameras on Linux only");
#else
    OnlyFields(body, {"on", "times", "camera"});
    const std::string on = body.value("on", std::string("registers"));
    static const std::set<std::string> kTargets = {"registers", "properties", "all", "none"};
    if (!kTargets.count(on)) {
        throw BadInput("'on' must be registers, properties, all or none, not '" + on + "'");
    }
    const int times = body.contains("times") ? WholeNumber(body, "times") : -1;
    if (times == 0 || times < -1) throw BadInput("'times' must be a positive count, or -1");
    const int camera = body.contains("camera") ? WholeNumber(body, "camera") : 0;
    return worker_.Run([on, times, camera](CameraContext &context) {
        if (context.Sim() == nullptr) throw BadInput("there are no simulated cameras");
        if (camera < 0 || camera >= context.Camera().CameraCount()) {
            throw BadInput("no simulated camera " + std::to_string(camera));
        }
        zmra::sim::SimCamera &sim = context.Sim()->Camera(camera);
        sim.ClearFaults();
        using Fault = zmra::sim::Fault;
        auto arm = [&](Fault::On where) {
            Fault fault;
            fault.on = where;
            fault.times = times;
            sim.InjectFault(fault);
        };
        if (on == "registers" || on == "all") arm(Fault::On::KsProperty);
        if (on == "properties" || on == "all") {
            arm(Fault::On::PropertyGet);
            arm(Fault::On::PropertySet);
        }
        return Json{{"on", on}, {"times", times}, {"camera", camera}};
    });
#endif
}

Answer PanelApi::Stall(const Json &body) {
    OnlyFields(body, {"ms"});
    if (!body.contains("ms")) throw BadInput("'ms' is missing");
    const int ms = WholeNumber(body, "ms");
    if (ms < 1 || ms > kLongestStallMs) {
        throw BadInput("'ms' must be 1 to " + std::to_string(kLongestStallMs));
    }
    // A camera that takes this long over its next request.
    const bool queued = worker_.Post([ms](CameraContext &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Json::object();
    });
    if (!queued) return ErrorAnswer(503, "the camera is busy: too many requests wait for it");
    return {202, {{"ok", true}, {"stall_ms", ms}}};
}

}  // namespace zmractl
