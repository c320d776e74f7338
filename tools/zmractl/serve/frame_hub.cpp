/*
 * Shares one running frame source per key among several viewers. Join finds or starts a channel,
 * whose thread in Run passes each frame to the viewers' one-frame slots, where Wait picks it up;
 * Leave and the destructor take channels out of the map and Close them. The hub's lock guards the
 * map and the channels' viewer lists, and each viewer has its own lock, taken after the hub's and
 * never before it. Closing joins the thread, which needs the hub's lock, so it must happen with
 * that lock released.
 */
#include "serve/frame_hub.h"

#include <algorithm>
#include <atomic>

namespace zmractl {
namespace {

// How long the camera's thread waits for a frame before it looks whether
// it is to stop.
constexpr int kFrameWaitMs = 200;

}  // namespace

// ---- FrameViewer ----

bool FrameViewer::Wait(Frame &frame, FrameStatus &status, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    // The condition is checked before sleeping as well, so a frame or an end that came before this
    // call is not missed.
    arrived_.wait_for(guard, timeout, [this] { return hasPending_ || ended_; });
    // A waiting frame goes out before the end is reported: after Offer and then End, the first
    // Wait returns the frame and the second the end status.
    if (hasPending_) {
        frame = std::move(pending_);
        pending_ = {};
        hasPending_ = false;
        ++taken_;
        status = {};
        return true;
    }
    status = ended_ ? end_ : FrameStatus{};
    return false;
}

uint64_t FrameViewer::Taken() const {
    std::lock_guard<std::mutex> guard(lock_);
    return taken_;
}

uint64_t FrameViewer::Dropped() const {
    std::lock_guard<std::mutex> guard(lock_);
    return dropped_;
}

void FrameViewer::Offer(const Frame &frame) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (ended_) return;
        // Three offers without a Wait in between leave the third frame pending and add 2 to the
        // dropped count.
        if (hasPending_) ++dropped_;
        pending_ = frame;  // shares the bytes
        hasPending_ = true;
    }
    arrived_.notify_all();
}

void FrameViewer::End(const FrameStatus &status) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        ended_ = true;
        end_ = status;
    }
    arrived_.notify_all();
}

// ---- FrameHub ----

struct FrameHub::Channel {
    // Once the thread runs, it is the one calling Next; Stop comes only after the thread is
    // joined.
    std::unique_ptr<FrameSource> source;
    std::vector<std::shared_ptr<FrameViewer>> viewers;  // under the hub's lock
    Frame latest;
    bool ended = false;  // the source failed; the next Join opens again
    FrameStatus end;
    std::atomic<bool> stopping{false};
    std::thread thread;
};

FrameHub::FrameHub() = default;

FrameHub::~FrameHub() {
    // Viewers are told first so that those blocked in Wait wake up, and the channels are closed
    // afterwards without the lock.
    std::map<std::string, std::unique_ptr<Channel>> channels;
    {
        std::lock_guard<std::mutex> guard(lock_);
        channels.swap(channels_);
        for (auto &entry : channels)
            for (const auto &viewer : entry.second->viewers) viewer->End({FrameProblem::Gone, "the server stops"});
    }
    for (auto &entry : channels) Close(std::move(entry.second));
}

void FrameHub::Close(std::unique_ptr<Channel> channel) {
    if (!channel) return;
    // The thread looks at this flag between calls to Next, so the join can last about one frame
    // wait. Stopping the source after the join keeps Stop from running alongside Next. The caller
    // must not hold the hub's lock.
    channel->stopping = true;
    if (channel->thread.joinable()) channel->thread.join();
    channel->source->Stop();
}

std::shared_ptr<FrameViewer> FrameHub::Join(const std::string &key, const Opener &open,
                                            const FrameOptions &options, FrameStatus &status) {
    std::unique_ptr<Channel> finished;
    std::unique_lock<std::mutex> guard(lock_);
    auto found = channels_.find(key);
    // A failed channel stays in the map until someone joins or its last viewer leaves. It is
    // closed before the key is opened again, so the old source has stopped by then.
    if (found != channels_.end() && found->second->ended) {
        finished = std::move(found->second);
        channels_.erase(found);
        found = channels_.end();
    }
    auto viewer = std::make_shared<FrameViewer>();
    if (found != channels_.end()) {
        Channel &channel = *found->second;
        channel.viewers.push_back(viewer);
        // A new viewer sees the newest frame at once.
        if (channel.latest.jpeg) viewer->Offer(channel.latest);
        status = {};
        guard.unlock();
        Close(std::move(finished));
        return viewer;
    }
    guard.unlock();
    Close(std::move(finished));

    auto channel = std::make_unique<Channel>();
    // Opening runs without the lock, so a slow camera does not hold up the others. The price is
    // that two callers may open the same key at once, hence the second look at the map below.
    channel->source = open();
    status = channel->source->Start(options);
    if (!status.ok()) return nullptr;
    guard.lock();
    if (channels_.count(key) != 0) {
        // Another viewer opened it meanwhile: share that one.
        guard.unlock();
        channel->source->Stop();
        return Join(key, open, options, status);
    }
    // Counted only once the channel is kept, not for an opening that failed or lost the race.
    ++openings_[key];
    channel->viewers.push_back(viewer);
    Channel &running = *channel;
    channels_[key] = std::move(channel);
    // Started while the lock is held, so no other call can find this channel and close it before
    // its thread is stored.
    running.thread = std::thread([this, &running] { Run(running); });
    return viewer;
}

void FrameHub::Run(Channel &channel) {
    while (!channel.stopping) {
        Frame frame;
        const FrameStatus status = channel.source->Next(frame, kFrameWaitMs);
        if (status.problem == FrameProblem::Timeout) continue;
        std::lock_guard<std::mutex> guard(lock_);
        if (!status.ok()) {
            channel.ended = true;
            channel.end = status;
            // The channel cannot close itself here, since the thread would have to join itself;
            // Join or Leave does it.
            for (const auto &viewer : channel.viewers) viewer->End(status);
            return;
        }
        channel.latest = frame;
        for (const auto &viewer : channel.viewers) viewer->Offer(frame);
    }
}

void FrameHub::Leave(const std::string &key, const std::shared_ptr<FrameViewer> &viewer) {
    std::unique_ptr<Channel> closing;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto found = channels_.find(key);
        if (found == channels_.end()) return;
        auto &viewers = found->second->viewers;
        viewers.erase(std::remove(viewers.begin(), viewers.end(), viewer), viewers.end());
        // A viewer of an already replaced channel is not in this list, so its leaving does not
        // close the newer channel.
        if (!viewers.empty()) return;
        closing = std::move(found->second);
        channels_.erase(found);
    }
    Close(std::move(closing));
}

void FrameHub::EndAll(const FrameStatus &status) {
    std::lock_guard<std::mutex> guard(lock_);
    for (auto &entry : channels_)
        for (const auto &viewer : entry.second->viewers) viewer->End(status);
}

uint64_t FrameHub::Openings(const std::string &key) const {
    std::lock_guard<std::mutex> guard(lock_);
    // Kept apart from the channels, so the count survives their closing.
    const auto found = openings_.find(key);
    return found == openings_.end() ? 0 : found->second;
}

size_t FrameHub::Viewers(const std::string &key) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = channels_.find(key);
    return found == channels_.end() ? 0 : found->second->viewers.size();
}

}  // namespace zmractl
