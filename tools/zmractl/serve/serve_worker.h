// The one thread of `zmractl serve` that talks to the library. The
// library's state belongs to the process, and on Windows its COM apartment
// to a thread, so every call runs here, one job at a time, through this
// thread's camera service. HTTP handlers queue jobs and wait for their
// results, but never longer than the answer time: a camera that hangs or
// fails leaves the server free to answer everyone else.
//
// The worker knows nothing of HTTP: a job's result says what happened
// (done, failed, too late, refused), and the panel's API turns it into an
// answer.
#pragma once

#include "service/camera_service.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace zmractl {

class SimCameras;

// What a job works with, on the worker thread only.
class CameraContext {
public:
    CameraContext(const ZmraApi &api, SimCameras *sim) : service_(api), sim_(sim) {}

    CameraService &Service() { return service_; }
    SimCameras *Sim() { return sim_; }

private:
    CameraService service_;
    SimCameras *sim_;
};

// What became of a job.
struct JobResult {
    enum class Kind {
        Done,       // `body` is what the job returned
        Failed,     // the job threw `failure` (or something unexpected: `unexpected`)
        TooLate,    // the camera did not answer within the answer time; it is still busy
        QueueFull,  // too many jobs wait already; this one was not queued
        Stopping,   // the server stops; the job was dropped
        Superseded, // a newer write of the same control came before it ran
    };
    Kind kind = Kind::Done;
    nlohmann::json body;
    std::optional<Failure> failure;
    std::string unexpected;
};

// What the server knows without asking the worker.
struct WorkerSnapshot {
    // The last listing: one object per camera (index, name, identity, ...).
    nlohmann::json cameras = nlohmann::json::array();
    // Cameras listed before that the last rescan did not find again.
    nlohmann::json gone = nlohmann::json::array();
    CameraRef selected;      // the panel's camera, by identity
    std::string listError;   // why the last enumeration failed
    // The job that runs has taken longer than the answer time, or a request
    // gave up waiting while it ran.
    bool busy = false;
};

class CameraWorker {
public:
    using Job = std::function<nlohmann::json(CameraContext &)>;

    // Starts the thread. `selected` is the camera and sensor to show until
    // the panel picks another.
    CameraWorker(const ZmraApi &api, SimCameras *sim, const CameraRef &selected,
                 std::chrono::milliseconds answerTime);
    // Finishes the job that runs, drops the queued ones, joins the thread.
    ~CameraWorker();
    CameraWorker(const CameraWorker &) = delete;
    CameraWorker &operator=(const CameraWorker &) = delete;

    // Queues the job and waits for it up to the answer time.
    JobResult Run(Job job);
    // The same for a write of one camera's control, named by `key`: a write
    // of the same key that still waits is dropped and answered Superseded,
    // so that the camera never has more than one write of a control waiting.
    JobResult RunWrite(const std::string &key, Job job);

    // The writes of each key: how many reached the camera, how many were
    // dropped for a newer one, and the most that ever waited at once.
    struct WriteCounts {
        int64_t ran = 0;
        int64_t superseded = 0;
        size_t mostWaiting = 0;
    };
    std::map<std::string, WriteCounts> Writes() const;
    // Queues the job without waiting for it; false when the queue is full.
    bool Post(Job job);

    // The camera list and the selection as the last job left them.
    WorkerSnapshot Snapshot() const;
    // The selection alone: each camera request asks for it, and a whole
    // snapshot copies the camera list.
    CameraRef Selected() const;
    // For jobs: publish the camera list (and the cameras gone from it), or
    // the selection.
    void PublishCameras(const nlohmann::json &cameras, const std::string &listError = {});
    void PublishSelection(const CameraRef &selected);

    std::chrono::milliseconds AnswerTime() const { return answerTime_; }

private:
    struct Pending;
    bool Queue(const std::shared_ptr<Pending> &pending);
    JobResult Await(const std::shared_ptr<Pending> &pending);
    void DropSupersededWrites(const std::string &key);
    void Loop(const ZmraApi &api, SimCameras *sim);

    const std::chrono::milliseconds answerTime_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool stopping_ = false;
    WorkerSnapshot snapshot_;
    std::chrono::steady_clock::time_point jobStarted_{};
    bool inJob_ = false;
    bool askerGaveUp_ = false;  // a request timed out while this job ran
    std::map<std::string, WriteCounts> writes_;
    std::thread thread_;
};

}  // namespace zmractl
