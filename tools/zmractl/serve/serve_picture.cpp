/*
 * Serves the camera picture over HTTP: a JSON count of viewers, a single JPEG, or an endless run
 * of JPEG parts. Handle picks the route, and Open finds the camera on the worker's thread and then
 * joins a viewer to the hub under the camera's key. Snapshot waits for one frame and leaves, while
 * a stream is wrapped in a ViewerStream that asks NextPart for each part and leaves when
 * destroyed. Whoever gets a viewer from Open must see that Close is called. Shutdown ends the
 * streams that still run.
 */
#include "serve/serve_picture.h"

#include "service/failure.h"
#include "service/text_format.h"

#include <cctype>
#include <memory>

namespace zmractl {
namespace {

using Json = nlohmann::json;

// How long a part waits for a frame before the server looks whether the
// viewer is still there.
constexpr auto kPartWait = std::chrono::milliseconds(1000);
// The message in Snapshot spells this out as "5 s", so the two must change together.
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

// Adds a "state" word to the error, the same word that StatusPart puts into the last part of a
// stream.
Answer ProblemAnswer(const FrameStatus &status) {
    Answer answer = ErrorAnswer(HttpStatusOf(status.problem), status.message);
    answer.body["state"] = FrameProblemWord(status.problem);
    return answer;
}

// Nine digits at most, so that stoi cannot overflow.
bool SmallNumber(const std::string &text) { return text.size() <= 9 && AllDigits(text); }

// A key that is absent keeps the default of FrameOptions, and unknown keys are ignored. Bad values
// throw, which Open turns into a refusal.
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
        // The length and digit test comes first, so stoi never sees text it would throw on for its
        // size. "30" passes; "0" and "31" fail the range.
        if (!SmallNumber(fps->second) || std::stoi(fps->second) < 1 || std::stoi(fps->second) > kMaxFps) {
            throw BadInput("'fps' must be a whole number from 1 to " + std::to_string(kMaxFps));
        }
        options.maxFps = std::stoi(fps->second);
    }
    return options;
}

// The frame's bytes are not copied: the server writes them from the
// frame, which every viewer shares.
StreamPart FramePart(const Frame &frame) {
    StreamPart part;
    part.head = std::string("--") + PictureApi::kBoundary + "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                std::to_string(frame.jpeg->size()) + "\r\nX-Frame-Sequence: " + std::to_string(frame.sequence) +
                "\r\nX-Frame-Time-Us: " + std::to_string(frame.timeUs) + "\r\nX-Frame-Size: " +
                std::to_string(frame.width) + "x" + std::to_string(frame.height) + "\r\n\r\n";
    part.body = frame.jpeg;
    // This line break belongs to the boundary that follows, not to the picture, so Content-Length
    // leaves it out.
    part.tail = "\r\n";
    return part;
}

// Ends with the closing boundary, "--" on both sides, so no part may follow it. The text is all in
// `head`, as there is no shared body to point to.
StreamPart StatusPart(const FrameStatus &status) {
    const std::string body = Json{{"state", FrameProblemWord(status.problem)}, {"message", status.message}}.dump();
    StreamPart part;
    part.head = std::string("--") + PictureApi::kBoundary + "\r\nContent-Type: application/json\r\nContent-Length: " +
                std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n--" + PictureApi::kBoundary + "--\r\n";
    return part;
}

}  // namespace

PictureApi::PictureApi(CameraWorker &worker, SimCameras *sim) : worker_(worker), sim_(sim) {}

PictureApi::~PictureApi() { Shutdown(); }

// Gives either a refusal or a viewer. The query is checked first, so a bad one never occupies the
// camera thread.
PictureApi::Stream PictureApi::Open(const std::string &identity,
                                    const std::map<std::string, std::string> &query) {
    Stream stream;
    FrameOptions options;
    try {
        options = OptionsOf(query);
    } catch (const Failure &failure) {
        stream.refusal = FailureAnswer(failure);
        return stream;
    }
    // Which camera, from the camera service's listing, on the thread that
    // talks to the cameras.
    auto listed = std::make_shared<ListedCamera>();
    // The job holds its own share of `listed`, so its write stays valid even if this call stops
    // waiting before the job has run.
    const Answer found = AnswerOf(worker_.Run([identity, listed](CameraContext &context) {
        CameraService &service = context.Service();
        const ListedCamera *camera = service.Find(identity);
        if (camera == nullptr) {
            // Rescans only after a miss, so a camera connected since the last listing is found
            // without every request paying for a scan.
            service.Rescan();
            camera = service.Find(identity);
        }
        if (camera == nullptr) throw CameraGoneFailure(identity);
        *listed = *camera;
        return Json{{"identity", identity}};
    }), worker_.AnswerTime());
    if (found.status != 200) {
        stream.refusal = found;
        if (found.status == 410) stream.refusal->body["state"] = "gone";
        return stream;
    }
    stream.key = listed->identity;
    {
        // Held for the insert alone, so that Viewing need not wait on this lock while Join works.
        std::lock_guard<std::mutex> guard(keysLock_);
        // Close does not take the key out again, so Viewing still reports a camera's openings
        // after its last viewer has left.
        keys_.insert(stream.key);
    }
    SimCameras *sim = sim_;
    FrameStatus status;
    // The opener captures copies and not `this` or a reference to a local, so it does not depend
    // on this call's scope.
    stream.viewer = hub_.Join(stream.key, [listed, sim] { return OpenFrameSource(*listed, sim); }, options, status);
    if (!stream.viewer) stream.refusal = ProblemAnswer(status);
    return stream;
}

// True means go on, perhaps with an empty part when no frame came within a second. False means
// that `part` is the last one.
bool PictureApi::NextPart(const Stream &stream, StreamPart &part) {
    part = {};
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

// Nothing returned means success with `jpeg` filled; otherwise the answer is the refusal and
// `jpeg` is untouched.
std::optional<Answer> PictureApi::Snapshot(const std::string &identity,
                                           const std::map<std::string, std::string> &query, std::string &jpeg) {
    Stream stream = Open(identity, query);
    if (stream.refusal) return stream.refusal;
    Frame frame;
    FrameStatus status;
    const bool taken = stream.viewer->Wait(frame, status, kSnapshotWait);
    // Comes before the result is looked at, so the viewer leaves on failure too. The frame keeps
    // its bytes through its own pointer.
    Close(stream);
    if (!taken) {
        // No frame and yet no problem means that the wait ran out, which becomes 504.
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

void PictureApi::Shutdown() {
    // Set before the hub ends its viewers, so a stream that asks for another part afterwards gets
    // the closing part instead of waiting.
    stopping_ = true;
    hub_.EndAll({FrameProblem::Gone, "the server stops"});
}

namespace {

// A stream as the HTTP server takes it; the viewer leaves with it.
class ViewerStream final : public PartStream {
public:
    ViewerStream(PictureApi &api, PictureApi::Stream stream) : api_(api), stream_(std::move(stream)) {}
    ~ViewerStream() override { api_.Close(stream_); }
    bool Next(StreamPart &part) override { return api_.NextPart(stream_, part); }

private:
    // A reference, so the PictureApi must outlive each stream: the destructor above still calls
    // Close on it.
    PictureApi &api_;
    const PictureApi::Stream stream_;
};

constexpr char kCamerasPrefix[] = "/api/cameras/";

// The identity in "/api/cameras/{identity}/<leaf>", or nothing.
std::optional<std::string> CameraOf(const std::string &path, const std::string &leaf) {
    const std::string prefix = kCamerasPrefix;
    const std::string suffix = "/" + leaf;
    // The identity must have at least one character. For "stream" the fixed pieces take 13 + 7 =
    // 20, so "/api/cameras/x/stream" with 21 gives "x". The size test also keeps the subtractions
    // below from wrapping around.
    if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0) {
        return std::nullopt;
    }
    return path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
}

}  // namespace

// Nothing returned leaves the request to the JSON API.
std::optional<MediaAnswer> PictureApi::Handle(const ApiRequest &request) {
    if (request.method != "GET") return std::nullopt;
    MediaAnswer answer;
    if (request.path == "/api/picture") {
        answer.json = Viewing();
        return answer;
    }
    if (const auto camera = CameraOf(request.path, "snapshot")) {
        std::string jpeg;
        answer.json = Snapshot(*camera, request.query, jpeg);
        if (!answer.json) {
            answer.contentType = "image/jpeg";
            answer.disposition = "attachment; filename=\"snapshot.jpg\"";
            answer.bytes = std::move(jpeg);
        }
        return answer;
    }
    if (const auto camera = CameraOf(request.path, "stream")) {
        Stream stream = Open(*camera, request.query);
        if (stream.refusal) {
            answer.json = stream.refusal;
            return answer;
        }
        answer.contentType = kStreamType;
        // From here the ViewerStream owns the viewer, and dropping the last pointer to it closes
        // the stream.
        answer.stream = std::make_shared<ViewerStream>(*this, std::move(stream));
        return answer;
    }
    return std::nullopt;
}

}  // namespace zmractl
