/*
 * Answers the panel's HTTP requests about cameras. Handle passes a request to Dispatch, which
 * finds the route by path and method and calls its handler; the handler checks the input and hands
 * a job to the CameraWorker, and AnswerOf turns the job's result into a status and a JSON body.
 * Jobs get the CameraContext and reach the cameras through it, while State, Cameras and Writes
 * answer from what the worker has published or counted. Bad input and camera failures travel as
 * exceptions, which Handle or the worker's result turns into error answers. Lookups in the shared
 * control table are made under one lock, which is not held while waiting for a camera.
 */
#include "serve/serve_api.h"

#include "service/name_match.h"
#include "service/text_format.h"
#include "host/result_words.h"
#include "host/sim_cameras.h"
#include "serve/serve_controls.h"
#include "service/json_input.h"
#include "service/settings_document.h"

#if !defined(_WIN32)
#include "sim_camera.h"
#endif

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>

namespace zmractl {
namespace {

// The flash area the library serves; one write takes 1 to all of it.
constexpr size_t kFlashBytes = 256;
// The upper limit for one requested stall, one minute, since the worker does nothing else during
// it.
constexpr int kLongestStallMs = 60000;
// Simulated identities are this prefix and a number counted from 1.
constexpr char kSimPrefix[] = "sim:";

using Json = nlohmann::json;

// The control table makes entries for unnamed property ids ("pu.42") on
// first use, which is not safe from several threads at once; the handlers
// look names up under this lock.
std::mutex tableLookups;

// With emptyIsObject, a body of nothing but white space counts as {}; otherwise it goes to the
// parser like any other text. A valid JSON value that is not an object, such as [1], is refused
// with its own message.
Json ParseObject(const std::string &body, bool emptyIsObject = false) {
    if (emptyIsObject && body.find_first_not_of(" \t\r\n") == std::string::npos) {
        return Json::object();
    }
    Json parsed;
    try {
        parsed = ParseJsonInput(body);
    } catch (const Json::exception &error) {
        throw BadInput("the body is not JSON: " + JsonErrorText(error));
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

// The caller must have checked that the field is present, since at() throws a JSON exception
// rather than BadInput when it is missing. A number written as 3.0 is stored as floating point and
// is refused.
int WholeNumber(const Json &body, const char *field) {
    const Json &value = body.at(field);
    if (!value.is_number_integer()) {
        throw BadInput(std::string("'") + field + "' must be a whole number, not " + value.dump());
    }
    // Read as 64 bits first, so that 3000000000 is still intact when it is compared with the
    // 32-bit limits and is refused instead of being cut down.
    const int64_t number = value.get<int64_t>();
    if (number < INT32_MIN || number > INT32_MAX) {
        throw BadInput(std::string("'") + field + "' is out of range: " + value.dump());
    }
    return static_cast<int>(number);
}

// Gives 0 to 15, or -1 for any other character. 'F' is lowered to 'f' and gives 5 + 10 = 15. The
// cast to unsigned char is needed because tolower is undefined for negative values, which bytes
// above 127 can be.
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
    // Checked before the loop, which reads two characters at a time and would otherwise index past
    // the last digit.
    if (hex.size() % 2 != 0) throw BadInput("'hex' has an odd number of digits");
    std::vector<uint8_t> bytes;
    // "7f" gives 7 * 16 + 15 = 127. The position in the error is that of the pair, so a bad second
    // digit is reported at the index of the first: "0g" says 0.
    for (size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            throw BadInput("'hex' holds a character that is no hex digit at " + std::to_string(i));
        }
        bytes.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // Empty text passes the checks above, having an even length and no bad digit, so it is refused
    // here.
    if (bytes.empty()) throw BadInput("empty, nothing to write");
    if (bytes.size() > kFlashBytes) {
        throw BadInput(std::to_string(bytes.size()) + " bytes are more than the " +
                       std::to_string(kFlashBytes) + " the flash area holds");
    }
    return bytes;
}

// An absent name is false, but a name without a value is true: "?dry_run" means the same as
// "?dry_run=1". Other words are refused rather than taken as false, so a misspelt value cannot
// turn a dry run into a real one.
bool QueryFlag(const std::map<std::string, std::string> &query, const std::string &name) {
    const auto found = query.find(name);
    if (found == query.end()) return false;
    if (found->second.empty() || found->second == "1" || found->second == "true") return true;
    if (found->second == "0" || found->second == "false") return false;
    throw BadInput("'" + name + "' must be 1 or 0, not '" + found->second + "'");
}


// The parts of a path between its slashes, one after another; a last
// slash opens no part. Views, not copies: every request matches its path
// against the routes one by one.
class PathParts {
public:
    // Holds only a view, so the text must outlive this object and the parts it hands out.
    explicit PathParts(std::string_view text) : text_(text) {}

    // "/api/state" gives an empty part, then "api", then "state": the leading slash ends an empty
    // first part. When no slash is left, min() replaces npos with the length, and the next start
    // then lies past the end and stops the walk.
    bool Next(std::string_view &part) {
        if (at_ >= text_.size()) return false;
        const size_t slash = std::min(text_.find('/', at_), text_.size());
        part = text_.substr(at_, slash - at_);
        at_ = slash + 1;
        return true;
    }

private:
    std::string_view text_;
    size_t at_ = 0;
};

// "/api/cameras/{camera}/controls/{name}" against a path: the values of
// the {} parts, or false.
bool MatchPattern(const std::string &pattern, const std::string &path, PanelApi::Params &params) {
    // Both paths are walked in step and must have the same number of parts. `params` is assigned
    // only on a full match, so a failed attempt leaves the caller's map as it was.
    PathParts want(pattern);
    PathParts got(path);
    PanelApi::Params found;
    std::string_view wanted;
    std::string_view given;
    for (;;) {
        const bool moreWanted = want.Next(wanted);
        if (moreWanted != got.Next(given)) return false;
        if (!moreWanted) break;
        if (wanted.size() > 2 && wanted.front() == '{' && wanted.back() == '}') {
            // "/api/cameras//controls" has an empty part where the camera belongs and matches no
            // {} part, so handlers never get an empty identity or name from the path.
            if (given.empty()) return false;
            found[std::string(wanted.substr(1, wanted.size() - 2))] = std::string(given);
        } else if (wanted != given) {
            return false;
        }
    }
    params = std::move(found);
    return true;
}

// Separates the caller's mistakes (400) from trouble behind the server: 502 when the camera
// failed, 501 when the library or this build cannot do it, 410 when the camera is gone. Statuses
// not listed become 500.
int HttpStatusOf(ExitStatus status) {
    switch (status) {
        case ExitStatus::BadInput: return 400;
        case ExitStatus::CameraFailure: return 502;
        case ExitStatus::LibraryUnavailable: return 501;
        case ExitStatus::NotInThisBuild: return 501;
        case ExitStatus::CameraGone: return 410;
        default: return 500;
    }
}

Json SelectionJson(const CameraRef &selected) {
    return {{"device", selected.identity}, {"sensor_type", selected.sensorType}, {"sensor", selected.sensor}};
}

// A whole number from the query, within [low, high].
int QueryNumber(const std::map<std::string, std::string> &query, const std::string &name, int fallback,
                int low, int high) {
    const auto found = query.find(name);
    if (found == query.end()) return fallback;
    const std::string &text = found->second;
    // At most 9 digits are let through, so the largest number is 999999999 and std::stoi cannot
    // overflow. Signs are not digits, so "-1" and "+1" are refused here and not by the range
    // check.
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); })) {
        throw BadInput("'" + name + "' must be a whole number, not '" + text + "'");
    }
    const int number = std::stoi(text);
    if (number < low || number > high) {
        throw BadInput("'" + name + "' must be " + std::to_string(low) + " to " + std::to_string(high));
    }
    return number;
}

// The same limits that RefOf puts on the query's numbers, for values that come in a JSON body.
void CheckSensor(int sensorType, int sensor) {
    if (sensorType < 0 || sensorType > 1) throw BadInput("'sensor_type' must be 0 or 1");
    if (sensor < 0 || sensor > 2) throw BadInput("'sensor' must be 0, 1 or 2");
}

// A failure of the control table's calls, which do not name the control.
[[noreturn]] void Rethrow(const Control &control, const Failure &failure) {
    // A camera that is gone concerns the whole camera and not one control, so that failure passes
    // on unchanged and FailureAnswer can recognise it again. Others get the control's name in
    // front and keep their status and result code.
    if (IsCameraGone(failure)) throw failure;
    throw Failure(failure.Status(), control.name + ": " + failure.what(), failure.ResultCode());
}

#if !defined(_WIN32)
std::string CameraField(const Json &body) {
    // Requests that name no camera act on the first simulated one.
    if (!body.contains("camera")) return std::string(kSimPrefix) + "1";
    if (!body["camera"].is_string()) throw BadInput("'camera' must be an identity such as \"sim:1\"");
    return body["camera"].get<std::string>();
}

// The simulated camera of "sim:N".
int SimIndex(CameraContext &context, const std::string &identity) {
    if (context.Sim() == nullptr) throw BadInput("there are no simulated cameras");
    const int count = context.Sim()->Count();
    // The identity counts from 1 and the index from 0, so "sim:2" gives 1. Whole strings are
    // compared, so "sim:02" is not found.
    for (int index = 0; index < count; ++index)
        if (identity == kSimPrefix + std::to_string(index + 1)) return index;
    throw BadInput("no simulated camera '" + identity + "'");
}
#endif


}  // namespace

Answer ErrorAnswer(int status, const std::string &message) {
    return {status, {{"ok", false}, {"error", message}}};
}

// The result code is optional, so "code" and "code_words" appear only when the failure carries
// one. "gone" is likewise left out rather than set to false.
Answer FailureAnswer(const Failure &failure) {
    Answer answer = ErrorAnswer(HttpStatusOf(failure.Status()), failure.what());
    if (failure.ResultCode()) {
        answer.body["code"] = *failure.ResultCode();
        answer.body["code_words"] = ResultWords(*failure.ResultCode());
    }
    if (IsCameraGone(failure)) answer.body["gone"] = true;
    return answer;
}

// Gives every outcome of a job its HTTP answer. `answerTime` serves only for the wording of the
// TooLate message; the waiting has already happened in the worker.
Answer AnswerOf(JobResult result, std::chrono::milliseconds answerTime) {
    switch (result.kind) {
        case JobResult::Kind::Done: {
            // Moved, not copied: a controls listing is a large document.
            Answer answer{200, std::move(result.body)};
            // A job may return something other than an object, which is replaced by an empty one
            // so that "ok" can be added. An "ok" the job set itself is kept.
            if (!answer.body.is_object()) answer.body = Json::object();
            if (!answer.body.contains("ok")) answer.body["ok"] = true;
            return answer;
        }
        case JobResult::Kind::Failed:
            if (result.failure) return FailureAnswer(*result.failure);
            return ErrorAnswer(500, "unexpected failure: " + result.unexpected);
        case JobResult::Kind::TooLate: {
            // Fractions are kept: 2500 ms reads as 2.5 s. Dumping through Json avoids the six
            // decimals that std::to_string would print.
            const double seconds = static_cast<double>(answerTime.count()) / 1000.0;
            Answer late = ErrorAnswer(504, "the camera did not answer within " + Json(seconds).dump() +
                                               " s; it is still busy with an earlier request or hangs");
            late.body["busy"] = true;
            return late;
        }
        case JobResult::Kind::QueueFull:
            // Refused without having been run, unlike TooLate, where the job was accepted and may
            // still take effect.
            return ErrorAnswer(503, "the camera is busy: too many requests wait for it");
        case JobResult::Kind::Superseded:
            // Not a failure: a newer value of the same control is on its way.
            return {200, {{"ok", true}, {"superseded", true}}};
        case JobResult::Kind::Stopping:
            break;
    }
    return ErrorAnswer(503, "the server is stopping");
}

// Built on first use and kept for the life of the program. The trailing `true` marks routes for
// simulated cameras only. No path and method fit two entries, so their order does not matter; an
// added pattern that overlaps another would make it matter, because Dispatch takes the first.
const std::vector<PanelApi::Route> &PanelApi::Routes() {
    static const std::vector<Route> kRoutes = {
        {"GET", "/api/state", &PanelApi::State},
        {"POST", "/api/select", &PanelApi::Select},
        {"POST", "/api/rescan", &PanelApi::Rescan},
        {"GET", "/api/cameras", &PanelApi::Cameras},
        {"GET", "/api/cameras/{camera}/controls", &PanelApi::Controls},
        {"POST", "/api/cameras/{camera}/controls/{name}", &PanelApi::SetControl},
        {"GET", "/api/cameras/{camera}/accel", &PanelApi::Accelerometer},
        {"GET", "/api/cameras/{camera}/value", &PanelApi::ReadValue},
        {"GET", "/api/cameras/{camera}/flash", &PanelApi::ReadFlash},
        {"POST", "/api/cameras/{camera}/flash", &PanelApi::WriteFlash},
        {"GET", "/api/cameras/{camera}/settings", &PanelApi::SaveSettings},
        {"POST", "/api/cameras/{camera}/settings", &PanelApi::LoadSettings},
        {"GET", "/api/cameras/{camera}/profiles", &PanelApi::Profiles},
        {"POST", "/api/cameras/{camera}/profiles/{name}", &PanelApi::SaveProfile},
        {"POST", "/api/cameras/{camera}/profiles/{name}/apply", &PanelApi::ApplyProfile},
        {"POST", "/api/sim/fault", &PanelApi::InjectFault, true},
        {"POST", "/api/sim/stall", &PanelApi::Stall, true},
        {"POST", "/api/sim/unplug", &PanelApi::Unplug, true},
        {"POST", "/api/sim/replug", &PanelApi::Replug, true},
        {"GET", "/api/sim/writes", &PanelApi::Writes, true},
        {"POST", "/api/sim/tilt", &PanelApi::Tilt, true},
    };
    return kRoutes;
}

PanelApi::PanelApi(CameraWorker &worker, bool simulated) : worker_(worker), simulated_(simulated) {
    // The page's first look at the list finds it filled (or the reason
    // why not); a camera that hangs here is reported like any other. The
    // selection's word (zmractl serve --device) becomes an identity.
    const std::string word = worker_.Snapshot().selected.identity;
    // The job's result is not looked at: a failed listing has already been published by
    // ListCameras, so construction goes on and State can show the reason. In that case the
    // selection is not published either and keeps its original word.
    worker_.Run([this, word](CameraContext &context) {
        const Json cameras = ListCameras(context);
        CameraRef selected = worker_.Snapshot().selected;
        // Cleared first, so that with no cameras listed the published identity is empty and not a
        // word that names no camera.
        selected.identity.clear();
        if (!context.Service().Cameras().empty()) {
            try {
                // Without a word, "0" is resolved. If the word names several cameras the first is
                // taken, and if it cannot be resolved the first listed camera is selected, so the
                // server still starts with a usable one.
                selected.identity = ResolveDevices(word.empty() ? "0" : word, context.Service().Cameras()).front()->identity;
            } catch (const Failure &) {
                selected.identity = context.Service().Cameras().front().identity;
            }
        }
        worker_.PublishSelection(selected);
        return Json{{"cameras", cameras}};
    });
}

// Enumerates and publishes the list, or why there is none.
Json PanelApi::ListCameras(CameraContext &context) {
    // Needs the context and so runs inside a worker job. On failure the published list is emptied,
    // so old entries do not linger beside the reason, and the exception goes on to the job's
    // caller as well.
    try {
        Json cameras = Json::array();
        for (const ListedCamera &camera : context.Service().Rescan()) cameras.push_back(CameraJson(camera));
        worker_.PublishCameras(cameras);
        return cameras;
    } catch (const Failure &failure) {
        worker_.PublishCameras(Json::array(), failure.what());
        throw;
    }
}

// The outer boundary for exceptions thrown by handlers on the request's own thread. Failure is
// caught first because it carries a status and a result code, which the general handler would
// flatten to 500.
Answer PanelApi::Handle(const ApiRequest &request) {
    try {
        return Dispatch(request);
    } catch (const Failure &failure) {
        return FailureAnswer(failure);
    } catch (const std::exception &unexpected) {
        return ErrorAnswer(500, std::string("unexpected failure: ") + unexpected.what());
    }
}

// A path may occur once per method, so a match with the wrong method only notes that the path
// exists and the search goes on. A simulation route without simulated cameras gives 404, as if it
// were not there.
Answer PanelApi::Dispatch(const ApiRequest &request) {
    bool pathKnown = false;
    for (const Route &route : Routes()) {
        Params params;
        if (!MatchPattern(route.pattern, request.path, params)) continue;
        pathKnown = true;
        if (request.method != route.method) continue;
        if (route.simulatedOnly && !simulated_) {
            return ErrorAnswer(404, request.path + " is there only for simulated cameras (--sim)");
        }
        return (this->*route.handler)(request, params);
    }
    // A wrong method is told apart from a wrong path.
    if (pathKnown) return ErrorAnswer(405, request.method + " is not taken by " + request.path);
    return ErrorAnswer(404, "no such request: " + request.path);
}

// A TooLate result can arrive while the job still waits or runs, after the handler has returned.
// Jobs must therefore capture the request's data by value; a reference to a handler's local
// variable could dangle.
Answer PanelApi::Run(CameraWorker::Job job) { return AnswerOf(worker_.Run(std::move(job)), worker_.AnswerTime()); }

// The camera comes from the path, the sensor type and sensor from the query, and whatever the
// query leaves out from the current selection. With sensor 1 selected, "?sensor_type=0" addresses
// type 0, sensor 1. The selection itself is not changed.
CameraRef PanelApi::RefOf(const ApiRequest &request, const Params &params) {
    const CameraRef selected = worker_.Selected();
    CameraRef ref;
    ref.identity = params.at("camera");
    ref.sensorType = QueryNumber(request.query, "sensor_type", selected.sensorType, 0, 1);
    ref.sensor = QueryNumber(request.query, "sensor", selected.sensor, 0, 2);
    return ref;
}

Answer PanelApi::State(const ApiRequest &, const Params &) {
    // One snapshot serves the whole answer, so its fields belong to the same moment. No job is
    // queued, so this request does not have to wait its turn behind a camera that is slow to
    // answer.
    const WorkerSnapshot snapshot = worker_.Snapshot();
    Json body = {{"ok", true}};
    body["selected"] = SelectionJson(snapshot.selected);
    body["cameras"] = snapshot.cameras;
    body["gone"] = snapshot.gone;
    // The selected camera is no longer listed: the page shows it as gone.
    body["selected_gone"] = std::none_of(snapshot.cameras.begin(), snapshot.cameras.end(), [&](const Json &camera) {
        // On an empty list none_of is true, so a selected camera counts as gone when nothing is
        // listed. The test for an empty identity keeps "nothing selected" from being reported as
        // gone.
        return camera.at("identity") == snapshot.selected.identity;
    }) && !snapshot.selected.identity.empty();
    body["busy"] = snapshot.busy;
    if (!snapshot.listError.empty()) body["list_error"] = snapshot.listError;
    body["simulated"] = simulated_;
    body["answer_time_ms"] = worker_.AnswerTime().count();
    return {200, body};
}

Answer PanelApi::Select(const ApiRequest &request, const Params &) {
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"device", "sensor_type", "sensor"});
    // Starts from the current selection, so fields left out keep their values: {"sensor": 2}
    // changes the sensor and leaves the device and sensor type. The combined result is then
    // checked as a whole.
    CameraRef target = worker_.Snapshot().selected;
    if (body.contains("device")) {
        if (!body["device"].is_string()) throw BadInput("'device' must be a camera's identity, such as \"sim:1\"");
        target.identity = body["device"].get<std::string>();
    }
    if (body.contains("sensor_type")) target.sensorType = WholeNumber(body, "sensor_type");
    if (body.contains("sensor")) target.sensor = WholeNumber(body, "sensor");
    CheckSensor(target.sensorType, target.sensor);
    return Run([this, target](CameraContext &context) {
        // Kept only once the camera and sensor type could be selected.
        context.Service().Select(target);
        // Reached only if Select did not throw, so a refused choice leaves the published selection
        // as it was.
        worker_.PublishSelection(target);
        return SelectionJson(target);
    });
}

Answer PanelApi::Rescan(const ApiRequest &request, const Params &) {
    // The parsed body is not used. The call only refuses one that is not a JSON object, while an
    // empty body is accepted.
    ParseObject(request.body, true);
    return Run([this](CameraContext &context) { return Json{{"cameras", ListCameras(context)}}; });
}

// The writes of each camera's controls that reached the camera, that a
// newer one replaced while they waited, and the most that waited at once.
Answer PanelApi::Writes(const ApiRequest &, const Params &) {
    Json writes = Json::object();
    for (const auto &[key, counts] : worker_.Writes()) {
        // The keys are those SetControl makes from camera, sensor and control name.
        writes[key] = {{"ran", counts.ran}, {"superseded", counts.superseded}, {"most_waiting", counts.mostWaiting}};
    }
    return {200, {{"ok", true}, {"writes", writes}}};
}

Answer PanelApi::Cameras(const ApiRequest &, const Params &) {
    // Gives the list as last published and does not enumerate; POST /api/rescan does that.
    const WorkerSnapshot snapshot = worker_.Snapshot();
    return {200, {{"ok", true}, {"cameras", snapshot.cameras}, {"gone", snapshot.gone}}};
}

Answer PanelApi::Controls(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    return Run([camera](CameraContext &context) {
        Json controls = Json::array();
        // The order matters: the readings come first, the ranges are then filled into them, and
        // only after that can the missing ranges decide what stays marked as unsupported.
        std::vector<ControlReading> readings = context.Service().ReadControls(camera);
        // The standard properties' ranges, where the system gives them.
        const ListedCamera *listed = context.Service().Find(camera.identity);
        // A camera that is no longer listed has no source for ranges, and the empty text carries
        // that to the loop below.
        const std::string source = listed != nullptr ? RangeSource(listed->node, listed->devicePath) : std::string();
        AddPropertyRanges(readings, source);
        // The library answers a property the camera lacks and a read that
        // failed alike (-23): "not supported" only where the system says
        // so too (it gives no range for it: the camera's node has no such
        // control, the filter's interfaces know no such property); else the
        // failure is shown as the failure it is, and the field stays usable.
        for (ControlReading &reading : readings) {
            // The mark survives only when there is a source and it gave no range. With a source
            // and a range, or with no source at all, it is cleared.
            if (reading.unsupported && (source.empty() || reading.range)) reading.unsupported = false;
        }
        for (const ControlReading &reading : readings) controls.push_back(PanelEntry(reading));
        // Moved into the answer: the listing is the largest document the
        // panel builds, and an initializer list would copy it whole.
        Json answer = Json::object();
        answer["controls"] = std::move(controls);
        answer["camera"] = SelectionJson(camera);
        return answer;
    });
}

Answer PanelApi::SetControl(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    const std::string &name = params.at("name");
    const Json body = ParseObject(request.body);
    // Held from the lookup through the value check, because both work with the control table.
    std::unique_lock<std::mutex> lookup(tableLookups);
    // Points at the table's own entry, which the job below uses by reference. The entry must stay
    // where it is until that job has run, which may be after this handler has answered.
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
    // Released before RunWrite, which waits for the camera; keeping it would block the other
    // handlers' lookups for as long as that takes.
    lookup.unlock();
    // Writes with the same key can replace one another while they wait, for example
    // "sim:1/0/exposure". The sensor is part of the key, so a write for one sensor does not
    // displace a write for another.
    const std::string key = camera.identity + "/" + std::to_string(camera.sensor) + "/" + control.name;
    return AnswerOf(worker_.RunWrite(key, [&control, camera, value](CameraContext &context) {
        // A standard property keeps to the camera's range, as `zmractl set`
        // does: the system reads it from the camera's node (Linux) or its
        // capture filter (Windows).
        const ListedCamera *listed = context.Service().Find(camera.identity);
        // Checked inside the job because finding the camera needs the context. It comes before
        // Set, so a value outside the range is refused without reaching the camera.
        CheckSystemRange(control, listed != nullptr ? RangeSource(listed->node, listed->devicePath) : std::string(),
                         control.name, value);
        SetOutcome outcome;
        try {
            // Only this call is wrapped, so the control's name is added to failures of the write
            // and not put twice on the range check, which is already given the name.
            outcome = context.Service().Set(camera, control, value);
        } catch (const Failure &failure) {
            Rethrow(control, failure);
        }
        // Set in place: an initializer list builds each pair as an array first.
        Json answer = Json::object();
        answer["name"] = control.name;
        answer["requested"] = outcome.requested;
        answer["device"] = camera.identity;
        // `held` is present when there is a value to report beside the requested one. Without it
        // the answer repeats the request as "value" and marks it "set_only", so the page does not
        // take it for a reading.
        if (outcome.held) {
            answer["value"] = *outcome.held;
            answer["clamped"] = outcome.clamped;
        } else {
            answer["value"] = outcome.requested;
            answer["set_only"] = true;
        }
        return answer;
    }), worker_.AnswerTime());
}

Answer PanelApi::Accelerometer(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    return Run([camera](CameraContext &context) {
        const Control &accel = *FindControl("accel");
        try {
            // Read like any other control, through its table entry. The answer calls the result
            // "values", where ReadValue says "value".
            return Json{{"values", context.Service().Read(camera, accel)}};
        } catch (const Failure &failure) {
            Rethrow(accel, failure);
        }
    });
}

// One readable control, for the plot: /api/cameras/{camera}/value?name=exposure.
Answer PanelApi::ReadValue(const ApiRequest &request, const Params &params) {
    const auto name = request.query.find("name");
    if (name == request.query.end()) throw BadInput("'name' is missing");
    const Control *found = nullptr;
    {
        // The lock covers the lookup alone. The entry found is used by reference afterwards,
        // including in the job.
        std::lock_guard<std::mutex> lookup(tableLookups);
        found = FindControl(name->second);
    }
    if (found == nullptr) {
        return ErrorAnswer(404, "unknown control '" + name->second + "'" + DidYouMean(name->second, ControlNames()));
    }
    const Control &control = *found;
    // Refused before a job is queued, so asking for a control that can only be set costs the
    // camera nothing.
    if (!control.readable) throw BadInput(control.name + ": the library cannot read it back, only set it");
    const CameraRef camera = RefOf(request, params);
    return Run([camera, &control](CameraContext &context) {
        try {
            return Json{{"name", control.name}, {"value", context.Service().Read(camera, control)}};
        } catch (const Failure &failure) {
            Rethrow(control, failure);
        }
    });
}

Answer PanelApi::ReadFlash(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    return Run([camera](CameraContext &context) {
        const std::vector<uint8_t> bytes = context.Service().ReadFlash(camera);
        // "bytes" is the number of bytes read; their contents are in "hex".
        return Json{{"bytes", bytes.size()}, {"hex", HexString(bytes)}};
    });
}

Answer PanelApi::WriteFlash(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"hex", "confirm"});
    const std::vector<uint8_t> bytes = FlashBytes(body);
    // Only the JSON value true passes; 1 and "true" compare unequal to it. The check comes after
    // the bytes are parsed, so a mistake in "hex" is reported first, and both come before anything
    // is queued.
    if (!body.contains("confirm") || body["confirm"] != true) {
        throw BadInput("refused: writing the flash needs \"confirm\": true");
    }
    return Run([camera, bytes](CameraContext &context) {
        const FlashWriteResult result = context.Service().WriteFlash(camera, bytes, true);
        // "hex" is what was read back and not what was sent, so the caller can compare the two
        // when "verified" is false.
        return Json{{"written", result.written.size()}, {"verified", result.verified}, {"hex", HexString(result.readBack)}};
    });
}

Answer PanelApi::SaveSettings(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    return Run([camera](CameraContext &context) {
        // The settings are nested under "document", which keeps their fields apart from the "ok"
        // that AnswerOf adds.
        return Json{{"document", context.Service().SaveSettings(camera)}};
    });
}

// `zmractl load`'s document, checks and report: the whole file is checked
// before the camera sees any of it.
Answer PanelApi::LoadSettings(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    const bool dryRun = QueryFlag(request.query, "dry_run");
    // Shared ownership lets the job keep the parsed document alive after this handler has
    // returned, without copying it into the lambda.
    std::shared_ptr<const SettingsDocument> document;
    try {
        // Parsing looks up control names, so it needs the table's lock. The lock ends with the try
        // block, before the wait for the camera.
        std::lock_guard<std::mutex> lookup(tableLookups);
        // The body is handed over as it is, so the client posts the settings text itself; the dry
        // run flag travels in the query instead.
        document = std::make_shared<const SettingsDocument>(ParseSettings(request.body));
    } catch (const Failure &failure) {
        throw Failure(failure.Status(), std::string("settings: ") + failure.what());
    }
    return Run([camera, document, dryRun](CameraContext &context) {
        const LoadReport report = context.Service().LoadSettings(camera, *document, dryRun);
        Json settings = Json::array();
        // A dry run lists the planned values; a real run lists for each setting what was requested
        // and, where there is one, the value held. An entry without "value" is a setting for which
        // none was reported back.
        if (report.dryRun) {
            for (const Setting &setting : report.planned)
                settings.push_back({{"name", setting.control->name}, {"value", setting.value}});
        }
        for (const AppliedSetting &applied : report.applied) {
            Json entry = {{"name", applied.control->name}, {"requested", applied.outcome.requested}};
            if (applied.outcome.held) {
                entry["value"] = *applied.outcome.held;
                entry["clamped"] = applied.outcome.clamped;
            }
            settings.push_back(entry);
        }
        std::string text;
        // Joins the lines with a newline between them and none at the end, so an empty report
        // stays empty text.
        for (const std::string &line : report.Lines("the file")) text += (text.empty() ? "" : "\n") + line;
        return Json{{"dry_run", report.dryRun},
                    {"settings", settings},
                    {"differed", report.differing},
                    {"report", text}};
    });
}

Answer PanelApi::InjectFault(const ApiRequest &request, const Params &) {
#if defined(_WIN32)
    (void)request;
    return ErrorAnswer(501, "faults are injected into simulated cameras on Linux only");
#else
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"on", "times", "camera"});
    // Without "on" the registers are made to fail. The default covers only a missing field; the
    // word is then checked against the set below.
    const std::string on = body.value("on", std::string("registers"));
    static const std::set<std::string> kTargets = {"registers", "properties", "all", "none",
                                                   "picture-busy", "picture-gone"};
    if (!kTargets.count(on)) {
        throw BadInput("'on' must be registers, properties, all, picture-busy, picture-gone or none, not '" +
                       on + "'");
    }
    // -1 is both the default and the one negative number accepted. Zero is refused, as a fault
    // that occurs no times would do nothing.
    const int times = body.contains("times") ? WholeNumber(body, "times") : -1;
    if (times == 0 || times < -1) throw BadInput("'times' must be a positive count, or -1");
    const std::string camera = CameraField(body);
    return Run([on, times, camera](CameraContext &context) {
        zmra::sim::SimCamera &sim = context.Sim()->Camera(SimIndex(context, camera));
        // Each request replaces the faults of the one before instead of adding to them, so "none"
        // needs no branch of its own: it clears and arms nothing.
        sim.ClearFaults();
        using PictureFault = zmra::sim::SimCamera::PictureFault;
        // Set on every request, so any other word also ends an earlier picture fault. "times" has
        // no effect on picture faults.
        sim.SetPictureFault(on == "picture-busy"   ? PictureFault::Busy
                            : on == "picture-gone" ? PictureFault::Unplugged
                                                   : PictureFault::None);
        using Fault = zmra::sim::Fault;
        // Each armed fault gets the full count: "all" with times 2 arms three faults of 2 each,
        // and not 2 shared among them.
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

Answer PanelApi::Stall(const ApiRequest &request, const Params &) {
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"ms"});
    if (!body.contains("ms")) throw BadInput("'ms' is missing");
    const int ms = WholeNumber(body, "ms");
    // Zero is refused as well as a negative number, so an accepted request does stall.
    if (ms < 1 || ms > kLongestStallMs) {
        throw BadInput("'ms' must be 1 to " + std::to_string(kLongestStallMs));
    }
    // A camera that takes this long over its next request.
    const bool queued = worker_.Post([ms](CameraContext &) {
        // Sleeps inside the job, so requests queued behind it have to wait, just as they would for
        // a slow camera. The lambda takes no context because no camera is touched.
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return Json::object();
    });
    if (!queued) return ErrorAnswer(503, "the camera is busy: too many requests wait for it");
    // 202 and not 200: the stall is only queued at this point, and the caller gets its answer
    // without waiting it out.
    return {202, {{"ok", true}, {"stall_ms", ms}}};
}

Answer PanelApi::Unplug(const ApiRequest &request, const Params &) {
#if defined(_WIN32)
    (void)request;
    return ErrorAnswer(501, "simulated cameras are unplugged on Linux only");
#else
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"camera"});
    const std::string camera = CameraField(body);
    // The system's listing changes; the panel learns of it at its next
    // request to that camera, or at a rescan, as with a real camera.
    return Run([camera](CameraContext &context) {
        // SimIndex refuses an unknown identity before anything changes. It runs in the job, as the
        // simulated cameras are reached through the context.
        context.Sim()->Unplug(SimIndex(context, camera));
        return Json{{"unplugged", camera}};
    });
#endif
}

Answer PanelApi::Replug(const ApiRequest &request, const Params &) {
#if defined(_WIN32)
    (void)request;
    return ErrorAnswer(501, "simulated cameras are plugged in again on Linux only");
#else
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"camera"});
    const std::string camera = CameraField(body);
    return Run([camera](CameraContext &context) {
        // Takes the same identity as the unplugging did. SimIndex goes by the simulation's own
        // count and not by the published list, which may no longer hold the camera.
        context.Sim()->Replug(SimIndex(context, camera));
        return Json{{"replugged", camera}};
    });
#endif
}

// The simulated camera's tilt and drift knobs: the accelerometer follows.
Answer PanelApi::Tilt(const ApiRequest &request, const Params &) {
#if defined(_WIN32)
    (void)request;
    return ErrorAnswer(501, "the tilt knob is there for simulated cameras on Linux only");
#else
    const Json body = ParseObject(request.body);
    OnlyFields(body, {"pitch", "roll", "drift", "camera"});
    // A missing angle is 0, not the current one: {"roll": 10} also sets the pitch back to level.
    // `limit` bounds both directions.
    auto degrees = [&](const char *field, int limit) {
        if (!body.contains(field)) return 0.0;
        if (!body[field].is_number()) throw BadInput(std::string("'") + field + "' must be a number of degrees");
        const double value = body[field].get<double>();
        // Written as a negated "within range" so that a NaN, for which both comparisons are false,
        // is refused too.
        if (!(value >= -limit && value <= limit)) {
            throw BadInput(std::string("'") + field + "' must be -" + std::to_string(limit) + " to " +
                           std::to_string(limit) + " degrees");
        }
        return value;
    };
    const double pitch = degrees("pitch", 90);
    const double roll = degrees("roll", 180);
    if (body.contains("drift") && !body["drift"].is_boolean()) throw BadInput("'drift' must be true or false");
    // Unlike the angles, a missing "drift" leaves the setting alone, so three states are needed:
    // on, off and not mentioned.
    const std::optional<bool> drift =
        body.contains("drift") ? std::optional<bool>(body["drift"].get<bool>()) : std::nullopt;
    const std::string camera = CameraField(body);
    return Run([pitch, roll, drift, camera](CameraContext &context) {
        zmra::sim::SimCamera &sim = context.Sim()->Camera(SimIndex(context, camera));
        sim.SetTilt(pitch, roll);
        if (drift) sim.SetAccelerometerDrift(*drift);
        Json answer = {{"pitch", pitch}, {"roll", roll}, {"camera", camera}};
        // Reported only when the request set it, so the answer does not claim a state that was not
        // touched.
        if (drift) answer["drift"] = *drift;
        return answer;
    });
#endif
}

}  // namespace zmractl
