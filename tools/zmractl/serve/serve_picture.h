// The panel's picture: a camera's frames as a multipart stream
// (multipart/x-mixed-replace, one JPEG a part) and as one JPEG, apart from
// HTTP like the JSON API. Both sit behind the API's token check, so the
// page reads them with fetch and the token in its header, never in a URL.
//
// Several viewers of one camera share one opening (frame_hub.h). When the
// camera ends (busy, gone, failed) the stream's last part is a JSON object
// {"state": "busy"|"gone"|..., "message": ...} and the stream ends.
#pragma once

#include "serve/frame_hub.h"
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

    struct Stream {
        std::optional<Answer> refusal;  // set: answer this instead
        std::string key;
        std::shared_ptr<FrameViewer> viewer;
    };
    // /api/stream?camera=INDEX|IDENTITY&size=640x480|1280x720&fps=1..30
    Stream Open(const std::map<std::string, std::string> &query);
    // The next part to send (may be empty when no frame came for a while);
    // false once the stream is over, after its last part.
    bool NextPart(const Stream &stream, std::string &part);
    void Close(const Stream &stream);

    // /api/snapshot: one JPEG, or the answer why not.
    std::optional<Answer> Snapshot(const std::map<std::string, std::string> &query, std::string &jpeg);

    // /api/picture: per camera identity, its openings so far and its viewers now.
    Answer Viewing() const;

    // Ends every stream: the server is stopping.
    void Shutdown();

    const FrameHub &Hub() const { return hub_; }

private:
    CameraWorker &worker_;
    SimCameras *sim_;
    FrameHub hub_;
    mutable std::mutex keysLock_;
    std::set<std::string> keys_;  // every camera ever opened
    std::atomic<bool> stopping_{false};
};

}  // namespace zmractl
