#include "serve/serve_worker.h"

#include "cli/command_registry.h"
#include "host/result_words.h"
#include "host/sim_cameras.h"

#include <atomic>
#include <future>

#if defined(_WIN32)
#include <objbase.h>
#else
#include "platform/linux/com_runtime.h"
#endif

namespace zmractl {
namespace {

// More waiting requests than this mean a camera that does not keep up.
constexpr size_t kLongestQueue = 32;

int HttpStatusOf(ExitStatus status) {
    switch (status) {
        case ExitStatus::BadInput: return 400;
        case ExitStatus::CameraFailure: return 502;
        case ExitStatus::LibraryUnavailable: return 501;
        case ExitStatus::NotInThisBuild: return 501;
        default: return 500;
    }
}

// The thread's COM apartment (on Linux the platform layer's, which counts
// apartments per thread as COM does). The library makes one only for the
// thread that loads it; the worker thread needs its own.
class ThreadApartment {
public:
    ThreadApartment() : initialised_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~ThreadApartment() {
        if (initialised_) CoUninitialize();
    }
    ThreadApartment(const ThreadApartment &) = delete;
    ThreadApartment &operator=(const ThreadApartment &) = delete;

private:
    bool initialised_;
};

}  // namespace

Answer ErrorAnswer(int status, const std::string &message) {
    return {status, {{"ok", false}, {"error", message}}};
}

Answer FailureAnswer(const Failure &failure) {
    Answer answer = ErrorAnswer(HttpStatusOf(failure.Status()), failure.what());
    if (failure.ResultCode()) {
        answer.body["code"] = *failure.ResultCode();
        answer.body["code_words"] = ResultWords(*failure.ResultCode());
    }
    return answer;
}

CameraContext::CameraContext(const ZmraApi &api, SimCameras *sim)
    : output_(out_, err_, true, false), session_(api, output_), sim_(sim) {}

nlohmann::json CameraContext::Run(PlannedCommand &planned) {
    out_.str({});
    out_.clear();
    planned.target = selected_;
    session_.Address(*planned.command, planned.target);
    planned.command->Run(session_);
    // A command prints one JSON object per result; the last one is its answer.
    std::istringstream lines(out_.str());
    std::string line;
    std::string last;
    while (std::getline(lines, line)) {
        if (!line.empty()) last = line;
    }
    return last.empty() ? nlohmann::json::object() : nlohmann::json::parse(last);
}

ControlTarget CameraContext::Address() {
    if (!addressing_) addressing_ = FindCommand("exposure")->make();
    session_.Address(*addressing_, selected_);
    return ControlTarget{session_.Api(), selected_.sensor};
}

struct CameraWorker::Pending {
    Job job;
    std::promise<Answer> answer;
    bool awaited = true;                 // someone waits for the answer
    std::atomic<bool> abandoned{false};  // ... and has stopped waiting
};

CameraWorker::CameraWorker(const ZmraApi &api, SimCameras *sim, const Target &selected,
                           std::chrono::milliseconds answerTime)
    : answerTime_(answerTime) {
    snapshot_.selected = selected;
    thread_ = std::thread([this, &api, sim, selected] { Loop(api, sim, selected); });
}

CameraWorker::~CameraWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

bool CameraWorker::Queue(const std::shared_ptr<Pending> &pending) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_ || queue_.size() >= kLongestQueue) return false;
        queue_.push_back(pending);
    }
    wake_.notify_one();
    return true;
}

Answer CameraWorker::Run(Job job) {
    auto pending = std::make_shared<Pending>();
    pending->job = std::move(job);
    std::future<Answer> answer = pending->answer.get_future();
    if (!Queue(pending)) {
        return ErrorAnswer(503, "the camera is busy: too many requests wait for it");
    }
    if (answer.wait_for(answerTime_) == std::future_status::ready) return answer.get();
    pending->abandoned = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        askerGaveUp_ = true;
    }
    const double seconds = static_cast<double>(answerTime_.count()) / 1000.0;
    Answer late = ErrorAnswer(504, "the camera did not answer within " +
                                       nlohmann::json(seconds).dump() +
                                       " s; it is still busy with an earlier request or hangs");
    late.body["busy"] = true;
    return late;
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
    snapshot.busy = inJob_ && (askerGaveUp_ ||
                               std::chrono::steady_clock::now() - jobStarted_ > answerTime_);
    return snapshot;
}

void CameraWorker::Publish(const nlohmann::json &cameras, const Target &selected,
                           const std::string &listError) {
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot_.cameras = cameras;
    snapshot_.selected = selected;
    snapshot_.listError = listError;
}

void CameraWorker::Loop(const ZmraApi &api, SimCameras *sim, Target selected) {
    ThreadApartment apartment;
    CameraContext context(api, sim);
    context.Selected() = selected;
    for (;;) {
        std::shared_ptr<Pending> pending;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_) break;
            pending = queue_.front();
            queue_.pop_front();
            // Its asker has given up and been told so; the camera is spared.
            if (pending->awaited && pending->abandoned) continue;
            inJob_ = true;
            askerGaveUp_ = false;
            jobStarted_ = std::chrono::steady_clock::now();
        }
        Answer answer;
        try {
            answer.body = pending->job(context);
            if (!answer.body.contains("ok")) answer.body["ok"] = true;
        } catch (const Failure &failure) {
            answer = FailureAnswer(failure);
        } catch (const std::exception &unexpected) {
            answer = ErrorAnswer(500, std::string("unexpected failure: ") + unexpected.what());
        }
        pending->answer.set_value(std::move(answer));
        std::lock_guard<std::mutex> lock(mutex_);
        inJob_ = false;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::shared_ptr<Pending> &left : queue_) {
        left->answer.set_value(ErrorAnswer(503, "the server is stopping"));
    }
    queue_.clear();
}

}  // namespace zmractl
