// The panel's picture: a camera's frames as a multipart stream
// (multipart/x-mixed-replace, one JPEG a part) and as one JPEG, apart from
// HTTP like the JSON API, behind the same token check, so that the page
// reads them with fetch and the token in its header, never in a URL:
//
//   GET /api/cameras/{identity}/stream[?size=640x480|1280x720&fps=1..30]
//   GET /api/cameras/{identity}/snapshot[?size=...]
//   GET /api/picture      per camera: openings so far, viewers now
//
// Several viewers of one camera share one opening (frame_hub.h). When the
// camera ends (busy, gone, failed) the stream's last part is a JSON object
// {"state": "busy"|"gone"|..., "message": ...} and the stream ends.
#pragma once

#include "serve/frame_hub.h"
#include "serve/serve_http_rules.h"
#include "serve/serve_worker.h"

#include <atomic>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace zmractl {

class SimCameras;

class PictureApi {
public:
    static constexpr char kBoundary[] = "zmraframe";
    static constexpr char kStreamType[] = "multipart/x-mixed-replace; boundary=zmraframe";

    PictureApi(CameraWorker &worker, SimCameras *sim);
    ~PictureApi();

    // The answer to a picture route, or nothing for any other request.
    std::optional<MediaAnswer> Handle(const ApiRequest &request);

    struct Stream {
        std::optional<Answer> refusal;  // set: answer this instead
        std::string key;
        std::shared_ptr<FrameViewer> viewer;
    };
    Stream Open(const std::string &identity, const std::map<std::string, std::string> &query);
    // The next part to send (may be empty when no frame came for a while);
    // false once the stream is over, after its last part.
    bool NextPart(const Stream &stream, StreamPart &part);
    void Close(const Stream &stream);

    // Ends every stream: the server is stopping.
    void Shutdown();

private:
    std::optional<Answer> Snapshot(const std::string &identity, const std::map<std::string, std::string> &query,
                                   std::string &jpeg);
    Answer Viewing() const;

    CameraWorker &worker_;
    SimCameras *sim_;
    FrameHub hub_;
    mutable std::mutex keysLock_;
    std::set<std::string> keys_;  // every camera ever opened
    std::atomic<bool> stopping_{false};
};

}  // namespace zmractl
