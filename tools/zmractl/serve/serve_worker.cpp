/*
 * Takes jobs from many threads and runs them one after another on a single thread. Run and
 * RunWrite wrap a job in a Pending and wait in Await on its future; Post queues one and returns.
 * Loop pops each job, runs it and answers through the promise. mutex_ guards the queue, the
 * snapshot, the counts and the job flags, but is not held while a job runs, because jobs call the
 * Publish methods, which lock it themselves. On shutdown the destructor sets stopping_ and Loop
 * answers whatever still waits.
 */
#include "serve/serve_worker.h"

#include "host/thread_apartment.h"

#include <algorithm>
#include <atomic>
#include <future>

namespace zmractl {
namespace {

// More waiting requests than this mean a camera that does not keep up.
constexpr size_t kLongestQueue = 32;

JobResult Of(JobResult::Kind kind) {
    JobResult result;
    result.kind = kind;
    return result;
}

}  // namespace

// Shared by the asker and the queue, so an asker that times out can leave while the worker still
// sets the result. A promise takes only one value: whoever answers an entry also takes it off the
// queue under mutex_, so no entry is answered twice.
struct CameraWorker::Pending {
    Job job;
    std::string writeKey;                // empty: not a write of a control
    std::promise<JobResult> result;
    bool awaited = true;                 // someone waits for the result
    // Atomic because Await sets it without holding mutex_.
    std::atomic<bool> abandoned{false};  // ... and has stopped waiting
};

CameraWorker::CameraWorker(const ZmraApi &api, SimCameras *sim, const CameraRef &selected,
                           std::chrono::milliseconds answerTime)
    : answerTime_(answerTime) {
    snapshot_.selected = selected;
    // Started last, when the members that Loop uses are ready. The api is captured by reference,
    // so it must outlive the worker.
    thread_ = std::thread([this, &api, sim] { Loop(api, sim); });
}

CameraWorker::~CameraWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the lock, so that the change cannot fall between Loop's test of stopping_ and
        // its sleep, where the wake-up would be lost.
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool CameraWorker::Queue(const std::shared_ptr<Pending> &pending) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) return false;
        // Done before the length check, so a newer value gets in even when the queue is full: of
        // 32 waiting, the old write goes, 31 remain and the new one fits.
        if (!pending->writeKey.empty()) DropSupersededWrites(pending->writeKey);
        if (queue_.size() >= kLongestQueue) return false;
        queue_.push_back(pending);
        if (!pending->writeKey.empty()) {
            WriteCounts &counts = writes_[pending->writeKey];
            // Counts the entry just added as well. As older writes of the key were dropped under
            // this same lock, the result is 1.
            const size_t waiting = static_cast<size_t>(
                std::count_if(queue_.begin(), queue_.end(), [&](const std::shared_ptr<Pending> &each) {
                    return each->writeKey == pending->writeKey;
                }));
            counts.mostWaiting = std::max(counts.mostWaiting, waiting);
        }
    }
    wake_.notify_one();
    return true;
}

// Under mutex_: a newer value of the control makes the waiting one moot.
void CameraWorker::DropSupersededWrites(const std::string &key) {
    for (auto each = queue_.begin(); each != queue_.end();) {
        if ((*each)->writeKey != key) {
            ++each;
            continue;
        }
        (*each)->result.set_value(Of(JobResult::Kind::Superseded));
        ++writes_[key].superseded;
        // Erasing from a deque invalidates its iterators, so the walk goes on from the one
        // returned.
        each = queue_.erase(each);
    }
}

JobResult CameraWorker::Run(Job job) {
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    return Await(pending);
}

JobResult CameraWorker::RunWrite(const std::string &key, Job job) {
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    pending->writeKey = key;
    return Await(pending);
}

std::map<std::string, CameraWorker::WriteCounts> CameraWorker::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

JobResult CameraWorker::Await(const std::shared_ptr<Pending> &pending) {
    std::future<JobResult> result = pending->result.get_future();
    if (!Queue(pending)) return Of(JobResult::Kind::QueueFull);
    if (result.wait_for(answerTime_) == std::future_status::ready) return result.get();
    // A job still queued is skipped by Loop because of this flag. One that already runs goes on to
    // its end, and its result is read by nobody.
    pending->abandoned = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        askerGaveUp_ = true;
    }
    return Of(JobResult::Kind::TooLate);
}

bool CameraWorker::Post(Job job) {
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    pending->awaited = false;
    return Queue(pending);
}

WorkerSnapshot CameraWorker::Snapshot() const {
    std::lock_guard<std::mutex> lock(mutex_);
    WorkerSnapshot snapshot = snapshot_;
    // A request can give up behind several jobs. With an answer time of 5 s, one that waited 4 s
    // for a first job and 1 s for a second marks the second as busy after only 1 s.
    snapshot.busy = inJob_ && (askerGaveUp_ ||
                               std::chrono::steady_clock::now() - jobStarted_ > answerTime_);
    return snapshot;
}

CameraRef CameraWorker::Selected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return snapshot_.selected;
}

void CameraWorker::PublishCameras(const nlohmann::json &cameras, const std::string &listError) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A camera seen before and missing now stays in view as gone, until it
    // comes back.
    nlohmann::json gone = nlohmann::json::array();
    auto listed = [&cameras](const nlohmann::json &camera) {
        for (const nlohmann::json &each : cameras)
            if (each.at("identity") == camera.at("identity")) return true;
        return false;
    };
    // With A and B listed, C gone and a new listing of B and C, this loop adds A and the next one
    // lets C drop out.
    for (const nlohmann::json &earlier : snapshot_.cameras)
        if (!listed(earlier)) gone.push_back(earlier);
    for (const nlohmann::json &earlier : snapshot_.gone)
        if (!listed(earlier)) gone.push_back(earlier);
    // After a failed listing both arrays stay as they were and only the error is published.
    if (listError.empty()) {
        snapshot_.cameras = cameras;
        snapshot_.gone = gone;
    }
    snapshot_.listError = listError;
}

void CameraWorker::PublishSelection(const CameraRef &selected) {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.selected = selected;
}

void CameraWorker::Loop(const ZmraApi &api, SimCameras *sim) {
    // Declared before the context, so it is destroyed after it: the camera service goes while the
    // thread's apartment still stands.
    ThreadApartment apartment;
    CameraContext context(api, sim);
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over waiting jobs; they are answered below the loop and not run.
            if (stopping_) break;
            pending = queue_.front();
            queue_.pop_front();
            // Its asker has given up and been told so; the camera is spared.
            if (pending->awaited && pending->abandoned) continue;
            inJob_ = true;
            askerGaveUp_ = false;
            if (!pending->writeKey.empty()) ++writes_[pending->writeKey].ran;
            jobStarted_ = std::chrono::steady_clock::now();
        }
        JobResult result;
        // An exception that left this thread's function would end the whole process, so it becomes
        // a Failed result and the loop goes on.
        try {
            result.body = pending->job(context);
        } catch (const Failure &failure) {
            result.kind = JobResult::Kind::Failed;
            result.failure = failure;
        } catch (const std::exception &unexpected) {
            result.kind = JobResult::Kind::Failed;
            result.unexpected = unexpected.what();
        }
        pending->result.set_value(std::move(result));
        std::lock_guard<std::mutex> lock(mutex_);
        inJob_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // stopping_ is set by now and Queue refuses new entries, so none can follow this sweep.
    // Without it each asker would sit out its full answer time.
    for (const std::shared_ptr<Pending> &left : queue_) left->result.set_value(Of(JobResult::Kind::Stopping));
    queue_.clear();
}

}  // namespace zmractl
