// The control panel's JSON API, apart from HTTP: a request's method, path,
// query and body in, an answer out. The page uses nothing else, and a
// script can use it without the page. Every value is checked here, by the
// same zmractl code that checks the command line, before a job for the
// camera is queued.
#pragma once

#include "serve/serve_worker.h"

#include <map>
#include <string>

namespace zmractl {

struct ApiRequest {
    std::string method;  // "GET", "POST"
    std::string path;    // "/api/controls/exposure"
    std::map<std::string, std::string> query;
    std::string body;
};

class PanelApi {
public:
    // `simulated`: the cameras are simulated (--sim), which adds the fault
    // and stall requests that tests and demonstrations use.
    PanelApi(CameraWorker &worker, bool simulated);

    Answer Handle(const ApiRequest &request);

    // The largest body any request takes.
    static constexpr size_t kLargestBody = 64 * 1024;

private:
    Answer Route(const ApiRequest &request);
    Answer State();
    Answer Select(const nlohmann::json &body);
    Answer Rescan();
    nlohmann::json ListCameras(CameraContext &context);
    Answer Controls();
    Answer SetControl(const std::string &name, const nlohmann::json &body);
    Answer Accelerometer();
    Answer ReadValue(const std::map<std::string, std::string> &query);
    Answer Tilt(const nlohmann::json &body);
    Answer ReadFlash();
    Answer WriteFlash(const nlohmann::json &body);
    Answer SaveSettings();
    Answer LoadSettings(const std::string &body, bool dryRun);
    Answer InjectFault(const nlohmann::json &body);
    Answer Stall(const nlohmann::json &body);

    CameraWorker &worker_;
    bool simulated_;
};

}  // namespace zmractl
