// The control panel's JSON API, apart from HTTP: a request's method, path,
// query and body in, an answer (status and JSON body) out. The page uses
// nothing else, and a script can use it without the page. Every value is
// checked here, by the same zmractl code that checks the command line,
// before a job for the camera is queued; the jobs call the camera service.
//
// Cameras are addressed by identity (camera_identity.h), percent-decoded in
// the path as the HTTP layer hands it over:
//
//   GET  /api/state                              cameras, cameras gone, selection, busy
//   POST /api/select        {"device", "sensor_type", "sensor"}
//   POST /api/rescan
//   GET  /api/cameras                            the listing
//   GET  /api/cameras/{identity}/controls
//   POST /api/cameras/{identity}/controls/{name} {"value"}
//   GET  /api/cameras/{identity}/accel
//   GET  /api/cameras/{identity}/value?name=NAME one readable control
//   GET  /api/cameras/{identity}/stream, /snapshot, and /api/picture   the picture (serve_picture.h)
//   GET  /api/cameras/{identity}/flash
//   POST /api/cameras/{identity}/flash           {"hex", "confirm": true}
//   GET  /api/cameras/{identity}/settings
//   POST /api/cameras/{identity}/settings[?dry_run=1]   a settings document
//   GET  /api/cameras/{identity}/profiles        the camera's profiles (serve_profiles.cpp)
//   POST /api/cameras/{identity}/profiles/{name}          save the current values as it
//   POST /api/cameras/{identity}/profiles/{name}/apply    {"confirm": true}
//   GET  /api/events                             the event stream (serve_events.h)
//   POST /api/sim/fault, /api/sim/stall, /api/sim/unplug, /api/sim/replug, /api/sim/tilt   (--sim only)
//   GET  /api/sim/writes: the control writes per camera and control          (--sim only)
//
// The per-camera routes take "sensor_type" and "sensor" from the query, or
// else from the selection. HTTP statuses are decided here: 400 bad input,
// 404 no such route or control, 405 a wrong method, 410 a camera gone, 501
// a missing export, 502 a camera failure, 503 a full queue, 504 a camera
// that did not answer in time.
#pragma once

#include "serve/serve_worker.h"

#include <map>
#include <string>
#include <vector>

namespace zmractl {

struct ApiRequest {
    std::string method;  // "GET", "POST"
    std::string path;    // "/api/cameras/sim:1/controls/exposure"
    std::map<std::string, std::string> query;
    std::string body;
};

// An answer to a request: the HTTP status and the JSON body.
struct Answer {
    int status = 200;
    nlohmann::json body;
};

Answer ErrorAnswer(int status, const std::string &message);
// A Failure as an answer: its message, the result code with its words, and
// for a camera gone "gone": true and the camera's identity.
Answer FailureAnswer(const Failure &failure);
// A worker's result as an answer.
Answer AnswerOf(JobResult result, std::chrono::milliseconds answerTime);

class PanelApi {
public:
    // `simulated`: the cameras are simulated (--sim), which adds the fault,
    // stall and plug requests that tests and demonstrations use.
    PanelApi(CameraWorker &worker, bool simulated);

    Answer Handle(const ApiRequest &request);

    // The largest body any request takes.
    static constexpr size_t kLargestBody = 64 * 1024;

    using Params = std::map<std::string, std::string>;
    using Handler = Answer (PanelApi::*)(const ApiRequest &, const Params &);
    struct Route {
        const char *method;
        const char *pattern;  // "/api/cameras/{camera}/controls/{name}"
        Handler handler;
        bool simulatedOnly = false;
    };

private:
    Answer Dispatch(const ApiRequest &request);
    Answer Run(CameraWorker::Job job);
    CameraRef RefOf(const ApiRequest &request, const Params &params);

    Answer State(const ApiRequest &, const Params &);
    Answer Select(const ApiRequest &, const Params &);
    Answer Rescan(const ApiRequest &, const Params &);
    Answer Cameras(const ApiRequest &, const Params &);
    Answer Controls(const ApiRequest &, const Params &);
    Answer SetControl(const ApiRequest &, const Params &);
    Answer Accelerometer(const ApiRequest &, const Params &);
    Answer ReadValue(const ApiRequest &, const Params &);
    Answer Tilt(const ApiRequest &, const Params &);
    Answer ReadFlash(const ApiRequest &, const Params &);
    Answer WriteFlash(const ApiRequest &, const Params &);
    Answer SaveSettings(const ApiRequest &, const Params &);
    Answer LoadSettings(const ApiRequest &, const Params &);
    Answer InjectFault(const ApiRequest &, const Params &);
    Answer Stall(const ApiRequest &, const Params &);
    Answer Writes(const ApiRequest &, const Params &);
    Answer Unplug(const ApiRequest &, const Params &);
    Answer Replug(const ApiRequest &, const Params &);
    // serve_profiles.cpp
    Answer Profiles(const ApiRequest &, const Params &);
    Answer SaveProfile(const ApiRequest &, const Params &);
    Answer ApplyProfile(const ApiRequest &, const Params &);

    nlohmann::json ListCameras(CameraContext &context);

    static const std::vector<Route> &Routes();

    CameraWorker &worker_;
    bool simulated_;
};

}  // namespace zmractl
