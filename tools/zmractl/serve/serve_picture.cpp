#include "serve/serve_picture.h"

#include "host/system_listing.h"
#include "service/failure.h"

#include <cctype>
#include <memory>

namespace zmractl {
namespace {

using Json = nlohmann::json;

// How long a part waits for a frame before the server looks whether the
// viewer is still there.
constexpr auto kPartWait = std::chrono::milliseconds(1000);
constexpr auto kSnapshotWait = std::chrono::milliseconds(5000);
constexpr int kMaxFps = 30;

int HttpStatusOf(FrameProblem problem) {
    switch (problem) {
        case FrameProblem::Busy: return 409;
        case FrameProblem::Gone: return 410;
        case FrameProblem::NoFormat: return 415;
        case FrameProblem::NotAvailable: return 501;
        case FrameProblem::Timeout: return 504;
        default: return 502;
    }
}

Answer ProblemAnswer(const FrameStatus &status) {
    Answer answer = ErrorAnswer(HttpStatusOf(status.problem), status.message);
    answer.body["state"] = FrameProblemWord(status.problem);
    return answer;
}

bool AllDigits(const std::string &text) {
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

FrameOptions OptionsOf(const std::map<std::string, std::string> &query) {
    FrameOptions options;
    const auto size = query.find("size");
    if (size != query.end()) {
        if (size->second == "640x480") {
            options.width = 640, options.height = 480;
        } else if (size->second == "1280x720") {
            options.width = 1280, options.height = 720;
        } else {
            throw BadInput("'size' must be 640x480 or 1280x720, not '" + size->second + "'");
        }
    }
    const auto fps = query.find("fps");
    if (fps != query.end()) {
        if (!AllDigits(fps->second) || std::stoi(fps->second) < 1 || std::stoi(fps->second) > kMaxFps) {
            throw BadInput("'fps' must be a whole number from 1 to " + std::to_string(kMaxFps));
        }
        options.maxFps = std::stoi(fps->second);
    }
    return options;
}

std::string FramePart(const Frame &frame) {
    std::string part = std::string("--") + PictureApi::kBoundary +
                       "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(frame.jpeg->size()) +
                       "\r\nX-Frame-Sequence: " + std::to_string(frame.sequence) +
                       "\r\nX-Frame-Time-Us: " + std::to_string(frame.timeUs) +
                       "\r\nX-Frame-Size: " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                       "\r\n\r\n";
    part.reserve(part.size() + frame.jpeg->size() + 2);
    // The one copy per viewer: into the answer's buffer.
    part.append(reinterpret_cast<const char *>(frame.jpeg->data()), frame.jpeg->size());
    part += "\r\n";
    return part;
}

std::string StatusPart(const FrameStatus &status) {
    const std::string body = Json{{"state", FrameProblemWord(status.problem)}, {"message", status.message}}.dump();
    return std::string("--") + PictureApi::kBoundary + "\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n--" + PictureApi::kBoundary + "--\r\n";
}

}  // namespace

PictureApi::PictureApi(CameraWorker &worker, SimCameras *sim) : worker_(worker), sim_(sim) {}

PictureApi::~PictureApi() { Shutdown(); }

PictureApi::Stream PictureApi::Open(const std::map<std::string, std::string> &query) {
    Stream stream;
    FrameOptions options;
    try {
        options = OptionsOf(query);
    } catch (const Failure &failure) {
        stream.refusal = FailureAnswer(failure);
        return stream;
    }
    std::string word;
    const auto camera = query.find("camera");
    if (camera != query.end()) word = camera->second;
    // Which camera, from the system's listing, on the thread that talks to
    // the cameras.
    auto listed = std::make_shared<ListedCamera>();
    const Answer found = worker_.Run([word, listed](CameraContext &context) {
        const std::vector<SystemDevice> devices = ListSystemDevices();
        std::vector<std::string> names;
        for (const SystemDevice &device : devices) names.push_back(device.friendlyName);
        const std::vector<ListedCamera> cameras = JoinListing(names, devices);
        const ListedCamera *chosen = nullptr;
        if (word.empty() || AllDigits(word)) {
            const size_t index = word.empty() ? static_cast<size_t>(context.Selected().device) : std::stoul(word);
            if (index < cameras.size()) chosen = &cameras[index];
        } else {
            for (const ListedCamera &each : cameras)
                if (each.identity == word) chosen = &each;
        }
        if (chosen == nullptr) {
            throw Failure(ExitStatus::CameraGone,
                          "camera gone: " + (word.empty() ? std::string("the selected camera") : word) +
                              " is not listed");
        }
        *listed = *chosen;
        return Json{{"identity", chosen->identity}};
    });
    if (found.status != 200) {
        stream.refusal = found;
        if (found.status == 410 || listed->identity.empty()) stream.refusal->body["state"] = "gone";
        return stream;
    }
    stream.key = listed->identity;
    {
        std::lock_guard<std::mutex> guard(keysLock_);
        keys_.insert(stream.key);
    }
    SimCameras *sim = sim_;
    FrameStatus status;
    stream.viewer = hub_.Join(stream.key, [listed, sim] { return OpenFrameSource(*listed, sim); }, options, status);
    if (!stream.viewer) stream.refusal = ProblemAnswer(status);
    return stream;
}

bool PictureApi::NextPart(const Stream &stream, std::string &part) {
    part.clear();
    if (stopping_) {
        part = StatusPart({FrameProblem::Gone, "the server stops"});
        return false;
    }
    Frame frame;
    FrameStatus status;
    if (stream.viewer->Wait(frame, status, kPartWait)) {
        part = FramePart(frame);
        return true;
    }
    if (status.ok()) return true;  // nothing yet; the camera is still there
    part = StatusPart(status);
    return false;
}

void PictureApi::Close(const Stream &stream) {
    if (stream.viewer) hub_.Leave(stream.key, stream.viewer);
}

std::optional<Answer> PictureApi::Snapshot(const std::map<std::string, std::string> &query, std::string &jpeg) {
    Stream stream = Open(query);
    if (stream.refusal) return stream.refusal;
    Frame frame;
    FrameStatus status;
    const bool taken = stream.viewer->Wait(frame, status, kSnapshotWait);
    Close(stream);
    if (!taken) {
        if (status.ok()) status = {FrameProblem::Timeout, "no frame came in 5 s"};
        return ProblemAnswer(status);
    }
    jpeg.assign(reinterpret_cast<const char *>(frame.jpeg->data()), frame.jpeg->size());
    return std::nullopt;
}

Answer PictureApi::Viewing() const {
    Json cameras = Json::object();
    std::lock_guard<std::mutex> guard(keysLock_);
    for (const std::string &key : keys_)
        cameras[key] = {{"openings", hub_.Openings(key)}, {"viewers", hub_.Viewers(key)}};
    return {200, {{"ok", true}, {"cameras", cameras}}};
}

void PictureApi::Shutdown() { stopping_ = true; }

}  // namespace zmractl
