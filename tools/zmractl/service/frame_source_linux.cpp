// Frames on Linux: the platform layer's captures behind the host's
// interface.
#include "service/frame_source.h"

#include "host/sim_cameras.h"
#include "platform/linux/frame_capture.h"
#include "host/system_listing.h"
#include "sim_camera.h"

#include <turbojpeg.h>

namespace zmractl {
namespace {

namespace platform = zmra::platform;

// The switch has no default, so a compiler can warn when a new CaptureProblem is not mapped; a
// value outside the enumeration counts as Failed.
FrameProblem ProblemOf(platform::CaptureProblem problem) {
    switch (problem) {
        case platform::CaptureProblem::None: return FrameProblem::None;
        case platform::CaptureProblem::Busy: return FrameProblem::Busy;
        case platform::CaptureProblem::Gone: return FrameProblem::Gone;
        case platform::CaptureProblem::NoFormat: return FrameProblem::NoFormat;
        case platform::CaptureProblem::Timeout: return FrameProblem::Timeout;
        case platform::CaptureProblem::Failed: return FrameProblem::Failed;
    }
    return FrameProblem::Failed;
}

FrameStatus StatusOf(const platform::CaptureStatus &status) { return {ProblemOf(status.problem), status.message}; }

// Adapts a platform capture, which it owns, to FrameSource by translating options, frames and
// statuses both ways.
class CaptureSource final : public FrameSource {
public:
    explicit CaptureSource(std::unique_ptr<platform::FrameCapture> capture) : capture_(std::move(capture)) {}
    // Stops the capture even when the owner never called Stop, so Stop may reach the capture
    // twice.
    ~CaptureSource() override { capture_->Stop(); }

    FrameStatus Start(const FrameOptions &options) override {
        platform::CaptureOptions wanted;
        wanted.width = options.width;
        wanted.height = options.height;
        wanted.maxFps = options.maxFps;
        return StatusOf(capture_->Start(wanted));
    }

    FrameStatus Next(Frame &frame, int timeoutMs) override {
        platform::CapturedFrame captured;
        const platform::CaptureStatus status = capture_->Next(captured, timeoutMs);
        // The caller's frame is changed only on success; after a timeout it still holds what it
        // held before. NewestFrame counts on a frame it has taken staying whole.
        if (status.ok()) {
            frame.jpeg = std::move(captured.jpeg);
            frame.width = captured.width;
            frame.height = captured.height;
            frame.timeUs = captured.timeUs;
            frame.sequence = captured.sequence;
        }
        return StatusOf(status);
    }

    void Stop() override { capture_->Stop(); }
    std::string IoMethod() const override { return capture_->IoMethod(); }

private:
    std::unique_ptr<platform::FrameCapture> capture_;
};

// Stands in for a source that cannot exist, so that OpenFrameSource never returns null and the
// reason reaches the caller through the ordinary status of Start or Next.
class Unavailable final : public FrameSource {
public:
    explicit Unavailable(std::string why) : why_(std::move(why)) {}
    FrameStatus Start(const FrameOptions &) override { return {FrameProblem::NotAvailable, why_}; }
    FrameStatus Next(Frame &, int) override { return {FrameProblem::NotAvailable, why_}; }
    void Stop() override {}
    std::string IoMethod() const override { return ""; }

private:
    std::string why_;
};

}  // namespace

std::unique_ptr<FrameSource> OpenFrameSource(const ListedCamera &camera, SimCameras *sim) {
    // Simulated cameras are numbered from 1 and anything lower means a real one, while Hold counts
    // from 0: camera 1 is Hold(0).
    const int simulated = SimulatedCameraNumber(camera.devicePath);
    if (simulated > 0) {
        if (sim == nullptr) {
            return std::make_unique<Unavailable>(camera.identity + ": the simulated camera of another process shows no picture here");
        }
        // Called on a picture's thread: the camera is held while the
        // capture takes its own reference.
        const std::unique_ptr<zmra::sim::SimCamera, void (*)(zmra::sim::SimCamera *)> camera(
            sim->Hold(simulated - 1), [](zmra::sim::SimCamera *held) { held->Release(); });
        // Within this block `camera` is the held simulated camera and hides the parameter. Its
        // deleter calls Release on leaving the block, after the capture has been made.
        return std::make_unique<CaptureSource>(platform::MakeSimulatedCapture(*camera));
    }
    // Tested after the simulated case, which does not use the node.
    if (camera.node.empty()) {
        return std::make_unique<Unavailable>(camera.identity + ": the camera has no video node to take pictures from");
    }
    return std::make_unique<CaptureSource>(platform::MakeV4l2Capture(camera.node));
}

double MeanLuma(const std::vector<uint8_t> &jpeg) {
    tjhandle handle = tjInitDecompress();
    if (handle == nullptr) return -1;
    // Stays negative unless both the header and the picture decode, so a failure cannot be
    // mistaken for a black frame, whose mean is 0.
    double mean = -1;
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    // The header is read first because its dimensions decide the size of the buffer that the
    // decoder fills.
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0 &&
        width > 0 && height > 0) {
        // One byte for each pixel: 640 by 480 needs 307200. The cast makes the product a size_t,
        // where int could overflow for a huge picture.
        std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
        // A pitch of 0 means rows packed without padding, so the buffer holds nothing but pixels
        // and its size can serve as the divisor below.
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), grey.data(), width, 0, height, TJPF_GRAY,
                          TJFLAG_FASTDCT) == 0) {
            // A 32-bit sum would overflow after about 16.8 million white pixels, at 255 each.
            uint64_t sum = 0;
            for (uint8_t value : grey) sum += value;
            mean = double(sum) / grey.size();
        }
    }
    tjDestroy(handle);
    return mean;
}

}  // namespace zmractl
