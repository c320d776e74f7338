// The one thread of `zmractl serve` that talks to the library. The
// library's state belongs to the process, and on Windows its COM apartment
// to a thread, so every call runs here, one job at a time. HTTP handlers
// queue jobs and wait for their answers, but never longer than the answer
// time: a camera that hangs or fails leaves the server free to answer
// everyone else with a clear error.
#pragma once

#include "cli/command_line.h"
#include "service/controls.h"
#include "cli/output.h"
#include "service/session.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

namespace zmractl {

class SimCameras;

// An answer to a request: the HTTP status and the JSON body.
struct Answer {
    int status = 200;
    nlohmann::json body;
};

// A Failure as an answer: its message, and the result code with its words.
Answer FailureAnswer(const Failure &failure);
Answer ErrorAnswer(int status, const std::string &message);

// What a job works with, on the worker thread only.
class CameraContext {
public:
    CameraContext(const ZmraApi &api, SimCameras *sim);

    Session &Camera() { return session_; }
    SimCameras *Sim() { return sim_; }
    Target &Selected() { return selected_; }

    // Runs one planned zmractl command against the selected camera (its
    // own target is replaced by the selection) and
    // returns the JSON object it printed. Throws its Failure.
    nlohmann::json Run(PlannedCommand &planned);

    // Selects the chosen camera and sensor type, for the control table's
    // calls (controls.h), which go to the selected camera. Throws a Failure.
    ControlTarget Address();

private:
    std::unique_ptr<Command> addressing_;  // any command that needs a camera
    std::ostringstream out_;
    std::ostringstream err_;
    Output output_;
    Session session_;
    SimCameras *sim_;
    Target selected_;
};

// What the server knows without asking the worker.
struct WorkerSnapshot {
    nlohmann::json cameras = nlohmann::json::array();
    Target selected;
    std::string listError;  // why the last enumeration failed
    // The job that runs has taken longer than the answer time, or a request
    // gave up waiting while it ran.
    bool busy = false;
};

class CameraWorker {
public:
    using Job = std::function<nlohmann::json(CameraContext &)>;

    // Starts the thread, which enumerates the cameras first. `selected`
    // is the camera and sensor to address until the panel picks another.
    CameraWorker(const ZmraApi &api, SimCameras *sim, const Target &selected,
                 std::chrono::milliseconds answerTime);
    // Finishes the job that runs, drops the queued ones, joins the thread.
    ~CameraWorker();
    CameraWorker(const CameraWorker &) = delete;
    CameraWorker &operator=(const CameraWorker &) = delete;

    // Queues the job and waits for it up to the answer time. A Failure the
    // job throws becomes its answer; so does a camera that takes too long
    // (504) or a queue that is full (503).
    Answer Run(Job job);
    // Queues the job without waiting for it.
    bool Post(Job job);

    // The camera list and the selection as the last job left them.
    WorkerSnapshot Snapshot() const;
    // For jobs: publish the camera list and the selection.
    void Publish(const nlohmann::json &cameras, const Target &selected,
                 const std::string &listError = {});

    std::chrono::milliseconds AnswerTime() const { return answerTime_; }

private:
    struct Pending;
    bool Queue(const std::shared_ptr<Pending> &pending);
    void Loop(const ZmraApi &api, SimCameras *sim, Target selected);

    const std::chrono::milliseconds answerTime_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Pending>> queue_;
    bool stopping_ = false;
    WorkerSnapshot snapshot_;
    std::chrono::steady_clock::time_point jobStarted_{};
    bool inJob_ = false;
    bool askerGaveUp_ = false;  // a request timed out while this job ran
    std::thread thread_;
};

}  // namespace zmractl
