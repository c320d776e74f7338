// The panel's profiles (profile_store.h): the camera's profiles listed,
// its current values saved as one (the default, which keep applies), and
// one applied, with the same checks and report as `zmractl profile`.
#include "serve/serve_api.h"
#include "service/profile_store.h"

#include <memory>

namespace zmractl {
namespace {

using Json = nlohmann::json;

// An empty or all-blank body counts as {}, so a request without fields passes. Anything else must
// parse to an object whose only key, if it has one, is confirm. Both callers run this before they
// queue a job, so a bad body never costs the camera anything.
Json Body(const std::string &text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return Json::object();
    Json body;
    try {
        body = Json::parse(text);
    } catch (const Json::exception &) {
        throw BadInput("the body is not JSON");
    }
    if (!body.is_object()) throw BadInput("the body must be a JSON object");
    for (const auto &item : body.items())
        if (item.key() != "confirm") throw BadInput("unknown field '" + item.key() + "'");
    return body;
}

}  // namespace

// Answers from the profile folder alone, without a job for the worker. A camera with no saved
// profile gets 200 and an empty array.
Answer PanelApi::Profiles(const ApiRequest &, const Params &params) {
    const std::string camera = params.at("camera");
    const ProfileStore store(DefaultProfileFolder());
    Json profiles = Json::array();
    for (const ProfileEntry &entry : store.List())
        if (entry.camera == camera)
            profiles.push_back({{"name", entry.name}, {"saved", FormatSavedTime(entry.saved)}});
    return {200, {{"ok", true}, {"device", camera}, {"folder", store.Folder().string()}, {"profiles", profiles}}};
}

Answer PanelApi::SaveProfile(const ApiRequest &request, const Params &params) {
    const CameraRef camera = RefOf(request, params);
    const std::string name = params.at("name");
    CheckProfileName(name);
    // Called for its checks alone; the result is dropped. {"confirm": true} passes and changes
    // nothing here, while {"name": "x"} is refused.
    Body(request.body);
    auto store = std::make_shared<const ProfileStore>(DefaultProfileFolder());
    return Run([camera, name, store](CameraContext &context) {
        // The settings are read before the store is touched, so a read that throws leaves an
        // earlier profile of this name as it was.
        const Json document = context.Service().SaveSettings(camera);
        store->Save(camera.identity, name, document);
        return Json{{"device", camera.identity}, {"profile", name},
                    {"path", store->PathOf(camera.identity, name).string()},
                    {"settings", document.at("settings").size()}};
    });
}

// Applying writes many values at once: the page asks first, and says so.
Answer PanelApi::ApplyProfile(const ApiRequest &request, const Params &params) {
    const std::string identity = params.at("camera");
    const std::string name = params.at("name");
    CheckProfileName(name);
    const Json body = Body(request.body);
    // contains comes first because operator[] on a const object must not be given a missing key.
    // The comparison is by type as well: 1 and "true" are refused, only the JSON value true
    // passes.
    if (!body.contains("confirm") || body["confirm"] != true) {
        throw BadInput("refused: applying a profile needs \"confirm\": true");
    }
    const ProfileStore store(DefaultProfileFolder());
    if (!store.Exists(identity, name)) {
        return ErrorAnswer(404, "no profile '" + name + "' for " + identity + " (" +
                                    store.PathOf(identity, name).string() + ")");
    }
    // Checked whole before the camera sees any of it.
    auto document = std::make_shared<const SettingsDocument>(store.Load(identity, name));
    // The sensor comes from the stored document, not from the request as in SaveProfile, so the
    // values go to the sensor they were saved for.
    const CameraRef camera{identity, document->sensorType, document->sensor};
    const std::string path = store.PathOf(identity, name).string();
    // The job holds copies and a shared document, because a worker job can still be running after
    // its asker has timed out and left.
    return Run([camera, document, name, path](CameraContext &context) {
        const LoadReport report = context.Service().LoadSettings(camera, *document, false);
        std::string text;
        for (const std::string &line : report.Lines(name)) text += (text.empty() ? "" : "\n") + line;
        return Json{{"device", camera.identity}, {"profile", name}, {"path", path},
                    {"written", report.applied.size()}, {"differed", report.differing}, {"report", text}};
    });
}

}  // namespace zmractl
