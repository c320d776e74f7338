// The panel's event stream: GET /api/events, Server-Sent Events
// (text/event-stream), behind the same token and Host checks as every API
// request. The page reads it with fetch(), which carries the token header;
// so the token never goes into a URL. Events, each "event: NAME" and one
// "data:" line of JSON:
//
//   camera  {"change": "added"|"removed", "device", "name"}
//           a camera was plugged in or unplugged (the system's notification,
//           or a simulated plug)
//   values  {"device", "values": {control: value, ...}}
//           controls of the watched camera that changed outside the panel;
//           read on the worker twice a second while a page watches
//   state   {"busy": true|false}
//           the worker is held up by a camera that does not answer, or free
//           again
//
// The page names the camera it shows: /api/events?camera=IDENTITY. A
// comment line (": keep-alive") every few seconds keeps idle connections
// open and lets the server notice a page that has gone.
#pragma once

#include "host/device_monitor.h"
#include "serve/serve_api.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace zmractl {

class SimCameras;

// One page's stream.
class EventSubscription {
public:
    explicit EventSubscription(std::string camera) : camera_(std::move(camera)) {}

    // The next text to send: events, or a keep-alive comment after
    // `timeout`; nothing once the stream has ended.
    std::optional<std::string> Next(std::chrono::milliseconds timeout);
    const std::string &Camera() const { return camera_; }

    void Push(const std::string &text);
    void End();

private:
    // A page that does not read is cut off rather than let grow.
    static constexpr size_t kMostQueued = 256;

    const std::string camera_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::string> queue_;
    bool ended_ = false;
};

class PanelEvents {
public:
    // Starts listening for cameras (host/device_monitor.h) and the thread
    // that turns what it hears into events, through jobs on the worker.
    // `sim`: the simulated cameras (--sim), whose plugs in this process the
    // system tells nobody of; or null.
    PanelEvents(CameraWorker &worker, SimCameras *sim);
    // Ends every stream, then stops.
    ~PanelEvents();
    PanelEvents(const PanelEvents &) = delete;
    PanelEvents &operator=(const PanelEvents &) = delete;

    // A stream for GET /api/events; a BadInput Failure for a bad query.
    std::shared_ptr<EventSubscription> Subscribe(const ApiRequest &request);
    // Ends every stream (the server stops).
    void EndAll();

    // "event: NAME\ndata: JSON\n\n".
    static std::string Format(const std::string &name, const nlohmann::json &data);

private:
    // What the worker's jobs share with this object: a job still queued
    // when this object goes keeps it alive, and publishes to nobody.
    struct Shared {
        std::mutex mutex;
        std::vector<std::weak_ptr<EventSubscription>> subscriptions;
        // One job of each kind at a time.
        std::atomic<bool> listing{false};
        std::atomic<bool> reading{false};
        std::vector<ListedCamera> listed;                  // worker thread only
        bool listedOnce = false;                           // worker thread only
        std::map<std::string, nlohmann::json> lastValues;  // worker thread only

        void Publish(const std::string &name, const nlohmann::json &data);
        // The cameras the pages show; `anyone` whether a page listens.
        std::set<std::string> Watched(bool &anyone);
    };

    void Loop();
    void ListAgain();
    void ReadValues();

    CameraWorker &worker_;
    SimCameras *const sim_;
    unsigned simChanges_ = 0;
    std::unique_ptr<DeviceMonitor> monitor_;
    std::shared_ptr<Shared> shared_ = std::make_shared<Shared>();
    bool busy_ = false;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
};

}  // namespace zmractl
