// One camera opening, many viewers: the first viewer of a camera opens its
// frame source and a thread that takes its frames; every frame is handed to
// each viewer as a shared reference (no copy per viewer). A viewer holds
// only the newest frame it has not taken yet, so a slow viewer loses
// frames and never holds up the camera or the other viewers. The last
// viewer to leave closes the camera.
#pragma once

#include "service/frame_source.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zmractl {

class FrameViewer {
public:
    // Waits up to `timeout` for a frame newer than the last one taken.
    // false: none came (status ok), or the camera ended (status says why).
    bool Wait(Frame &frame, FrameStatus &status, std::chrono::milliseconds timeout);
    uint64_t Taken() const;
    uint64_t Dropped() const;  // frames replaced before this viewer took them

private:
    friend class FrameHub;
    void Offer(const Frame &frame);
    void End(const FrameStatus &status);

    mutable std::mutex lock_;
    std::condition_variable arrived_;
    Frame pending_;
    bool hasPending_ = false;
    bool ended_ = false;
    FrameStatus end_;
    uint64_t taken_ = 0;
    uint64_t dropped_ = 0;
};

class FrameHub {
public:
    using Opener = std::function<std::unique_ptr<FrameSource>()>;

    FrameHub();
    ~FrameHub();
    FrameHub(const FrameHub &) = delete;
    FrameHub &operator=(const FrameHub &) = delete;

    // A viewer of the camera `key` (its identity). The first viewer opens it
    // with `open` and `options`; later ones share that opening and its
    // options. Null, with the reason in `status`, when it cannot be opened.
    std::shared_ptr<FrameViewer> Join(const std::string &key, const Opener &open,
                                      const FrameOptions &options, FrameStatus &status);
    // The last viewer to leave stops the camera.
    void Leave(const std::string &key, const std::shared_ptr<FrameViewer> &viewer);

    // Ends every viewer with `status` (the server stops); the cameras close
    // as their viewers leave.
    void EndAll(const FrameStatus &status);

    // How often each camera was opened, and how many viewers it has now.
    uint64_t Openings(const std::string &key) const;
    size_t Viewers(const std::string &key) const;

private:
    struct Channel;
    void Run(Channel &channel);
    static void Close(std::unique_ptr<Channel> channel);

    mutable std::mutex lock_;
    std::map<std::string, std::unique_ptr<Channel>> channels_;
    std::map<std::string, uint64_t> openings_;
};

}  // namespace zmractl
