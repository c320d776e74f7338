#include "serve/serve_events.h"

#include "host/sim_cameras.h"
#include "service/camera_changes.h"
#include "service/settings_document.h"

#include <algorithm>

namespace zmractl {
namespace {

using Json = nlohmann::json;
using Clock = std::chrono::steady_clock;

// How often the loop looks: the busy state, and the simulated cameras'
// plugs, which a request of this process makes without the system telling
// anyone.
constexpr auto kTick = std::chrono::milliseconds(100);
// Values changed outside the panel show within a second.
constexpr auto kValueInterval = std::chrono::milliseconds(500);
constexpr char kKeepAlive[] = ": keep-alive\n\n";

}  // namespace

std::optional<std::string> EventSubscription::Next(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait_for(lock, timeout, [this] { return ended_ || !queue_.empty(); });
    if (!queue_.empty()) {
        std::string text;
        while (!queue_.empty()) {
            text += queue_.front();
            queue_.pop_front();
        }
        return text;
    }
    if (ended_) return std::nullopt;
    return std::string(kKeepAlive);
}

void EventSubscription::Push(const std::string &text) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (ended_) return;
    if (queue_.size() >= kMostQueued) {
        ended_ = true;  // the page reloads what it missed when it reconnects
        queue_.clear();
    } else {
        queue_.push_back(text);
    }
    ready_.notify_all();
}

void EventSubscription::End() {
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    ready_.notify_all();
}

PanelEvents::PanelEvents(CameraWorker &worker, SimCameras *sim)
    : worker_(worker), sim_(sim), monitor_(StartDeviceMonitor()) {
    if (sim_ != nullptr) simChanges_ = sim_->Changes();
    thread_ = std::thread([this] { Loop(); });
}

PanelEvents::~PanelEvents() {
    EndAll();
    stopping_ = true;
    monitor_->Stop();
    thread_.join();
}

std::string PanelEvents::Format(const std::string &name, const Json &data) {
    return "event: " + name + "\ndata: " + data.dump() + "\n\n";
}

std::shared_ptr<EventSubscription> PanelEvents::Subscribe(const ApiRequest &request) {
    for (const auto &item : request.query)
        if (item.first != "camera") throw BadInput("unknown query field '" + item.first + "'");
    const auto camera = request.query.find("camera");
    auto subscription = std::make_shared<EventSubscription>(camera == request.query.end() ? "" : camera->second);
    // The state the page starts from, so that it needs no other request.
    subscription->Push(Format("state", {{"busy", worker_.Snapshot().busy}}));
    std::lock_guard<std::mutex> lock(shared_->mutex);
    shared_->subscriptions.push_back(subscription);
    return subscription;
}

void PanelEvents::EndAll() {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    for (const auto &weak : shared_->subscriptions)
        if (auto subscription = weak.lock()) subscription->End();
    shared_->subscriptions.clear();
}

void PanelEvents::Shared::Publish(const std::string &name, const Json &data) {
    const std::string text = Format(name, data);
    std::lock_guard<std::mutex> lock(mutex);
    subscriptions.erase(std::remove_if(subscriptions.begin(), subscriptions.end(),
                                       [&](const std::weak_ptr<EventSubscription> &weak) {
                                           auto subscription = weak.lock();
                                           if (subscription) subscription->Push(text);
                                           return !subscription;
                                       }),
                        subscriptions.end());
}

std::set<std::string> PanelEvents::Shared::Watched(bool &anyone) {
    std::lock_guard<std::mutex> lock(mutex);
    std::set<std::string> cameras;
    anyone = false;
    for (const auto &weak : subscriptions)
        if (auto subscription = weak.lock()) {
            anyone = true;
            if (!subscription->Camera().empty()) cameras.insert(subscription->Camera());
        }
    return cameras;
}

// On the worker: the listing compared with the last one; the panel's own
// view (GET /api/state) follows it too.
void PanelEvents::ListAgain() {
    if (shared_->listing.exchange(true)) return;
    std::shared_ptr<Shared> shared = shared_;
    CameraWorker *worker = &worker_;
    const bool posted = worker_.Post([shared, worker](CameraContext &context) {
        try {
            const bool plugged = context.Sim() != nullptr && context.Sim()->SyncWithPluggedFile();
            if (!plugged && shared->listedOnce && SameDevices(shared->listed, ListSystemDevices())) {
                shared->listing = false;
                return Json::object();
            }
            const std::vector<ListedCamera> now = context.Service().Rescan();
            // The first listing is what later ones are compared with: no
            // camera "arrives" because the server started.
            const bool first = !shared->listedOnce;
            shared->listedOnce = true;
            if (first) shared->listed = now;
            Json cameras = Json::array();
            for (const ListedCamera &camera : now) cameras.push_back(CameraJson(camera));
            worker->PublishCameras(cameras);
            for (const CameraChange &change : CompareListings(shared->listed, now)) {
                const bool added = change.kind == CameraChange::Kind::Arrived;
                shared->Publish("camera", {{"change", added ? "added" : "removed"},
                                           {"device", change.camera.identity},
                                           {"name", change.camera.name}});
            }
            shared->listed = now;
        } catch (const Failure &) {
            // The next change lists again; GET /api/state says why it failed.
        }
        shared->listing = false;
        return Json::object();
    });
    if (!posted) shared_->listing = false;
}

// On the worker: the watched cameras' settings against the last reading
// (the accelerometer, which changes all the time, has its own view).
void PanelEvents::ReadValues() {
    bool anyone = false;
    const std::set<std::string> cameras = shared_->Watched(anyone);
    if (cameras.empty() || shared_->reading.exchange(true)) return;
    const CameraRef selected = worker_.Snapshot().selected;
    std::shared_ptr<Shared> shared = shared_;
    const bool posted = worker_.Post([shared, cameras, selected](CameraContext &context) {
        for (const std::string &identity : cameras) {
            const CameraRef ref{identity, selected.sensorType, selected.sensor};
            Json values = Json::object();
            try {
                for (const ControlReading &reading : context.Service().ReadControls(ref))
                    if (reading.value && IsSetting(*reading.control)) values[reading.control->name] = *reading.value;
            } catch (const Failure &) {
                shared->lastValues.erase(identity);
                continue;  // gone or failing: the listing and the page's requests tell
            }
            const auto last = shared->lastValues.find(identity);
            if (last != shared->lastValues.end()) {
                Json changed = Json::object();
                for (const auto &item : values.items())
                    if (!last->second.contains(item.key()) || last->second[item.key()] != item.value())
                        changed[item.key()] = item.value();
                if (!changed.empty()) shared->Publish("values", {{"device", identity}, {"values", changed}});
            }
            shared->lastValues[identity] = values;
        }
        shared->reading = false;
        return Json::object();
    });
    if (!posted) shared_->reading = false;
}

void PanelEvents::Loop() {
    ListAgain();  // the first listing, to compare the next ones with
    Clock::time_point nextRead = Clock::now();
    while (!stopping_) {
        const DeviceMonitor::Event event = monitor_->Wait(kTick);
        if (event == DeviceMonitor::Event::Stopped) break;
        // Listing anew is not free: on Windows it opens every camera again.
        const bool simPlugged = sim_ != nullptr && sim_->Changes() != simChanges_;
        if (simPlugged) simChanges_ = sim_->Changes();
        if (event == DeviceMonitor::Event::Changed || event == DeviceMonitor::Event::Resumed || simPlugged)
            ListAgain();
        const bool busy = worker_.Snapshot().busy;
        if (busy != busy_) {
            busy_ = busy;
            shared_->Publish("state", {{"busy", busy}});
        }
        if (Clock::now() >= nextRead) {
            ReadValues();
            nextRead = Clock::now() + kValueInterval;
        }
    }
}

}  // namespace zmractl
