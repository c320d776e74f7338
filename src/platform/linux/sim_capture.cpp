// Frames of a simulated camera: each one rendered from the camera's
// registers when it is due at the rate cap, then encoded as JPEG. Rendering
// is also what lets the camera's firmware run its loops (sim_camera.h).
#include "frame_capture.h"
#include "sim_camera.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace zmra::platform {
namespace {

using Clock = std::chrono::steady_clock;

// A steady clock, so a change of the system time neither stalls nor rushes the frames.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
}

// Paces frames by a due time that Start sets and Next waits for and moves on. The camera reference
// is held from construction to destruction, not from Start to Stop, so a stopped capture can be
// started again.
class SimulatedCapture final : public FrameCapture {
public:
    explicit SimulatedCapture(sim::SimCamera &camera) : camera_(&camera) { camera_->AddRef(); }
    ~SimulatedCapture() override { camera_->Release(); }

    CaptureStatus Start(const CaptureOptions &options) override {
        // Faults come before the size check, so a busy camera reports Busy even for a size it does
        // not offer.
        if (CaptureStatus fault = Fault(); !fault.ok()) return fault;
        if (!sim::SimCamera::IsSceneSizeOffered(options.width, options.height)) {
            return {CaptureProblem::NoFormat,
                    "the simulated camera offers 640x480 and 1280x720, not " +
                        std::to_string(options.width) + "x" + std::to_string(options.height)};
        }
        options_ = options;
        // The clamp keeps a rate of 0 from dividing by zero: it counts as 0.1, one frame in 10
        // seconds. A rate of 30 gives 33333 microseconds.
        intervalUs_ = static_cast<int64_t>(1e6 / std::clamp(options.maxFps, 0.1, 120.0));
        // Due at once, so the first Next does not wait.
        nextDueUs_ = NowUs();
        counts_ = {};
        started_ = true;
        return {};
    }

    CaptureStatus Next(CapturedFrame &frame, int timeoutMs) override {
        if (!started_) return {CaptureProblem::Failed, "the capture is not started"};
        // Asked again for each frame, since the camera can become busy or be unplugged after
        // Start.
        if (CaptureStatus fault = Fault(); !fault.ok()) return fault;
        const int64_t now = NowUs();
        const int64_t wait = nextDueUs_ - now;
        // The due time stays put on a timeout, so repeated short waits still reach the frame. With
        // 33 ms to go and a timeout of 20 ms, the first call times out and the second waits about
        // 13 ms and renders.
        if (wait > int64_t{timeoutMs} * 1000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
            return {CaptureProblem::Timeout, "no frame due yet"};
        }
        if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
        // A late reader does not get a burst of frames to catch up.
        nextDueUs_ = std::max(nextDueUs_ + intervalUs_, NowUs());
        // The due time has already moved on, so a failed render uses up its turn and the next call
        // waits for the following one.
        if (!camera_->RenderFrame(options_.width, options_.height, rgb_)) {
            return {CaptureProblem::Failed, "the simulated camera did not render"};
        }
        // Each frame gets its own buffer, so a caller may keep earlier pictures; only the RGB
        // buffer is reused.
        auto jpeg = std::make_shared<std::vector<uint8_t>>(
            EncodeRgbJpeg(rgb_.data(), options_.width, options_.height, options_.jpegQuality));
        if (jpeg->empty()) return {CaptureProblem::Failed, "JPEG encoding failed"};
        frame.jpeg = std::move(jpeg);
        frame.width = options_.width;
        frame.height = options_.height;
        frame.timeUs = NowUs();
        // The first frame after Start is number 0. Frames that failed to render or encode take no
        // number.
        frame.sequence = counts_.delivered++;
        return {};
    }

    // The counts stay readable until the next Start clears them.
    void Stop() override { started_ = false; }
    std::string IoMethod() const override { return "rendered"; }
    std::string PixelFormat() const override { return "RGB"; }
    CaptureCounts Counts() const override { return counts_; }

private:
    // The camera's picture faults, as a V4L2 capture reports them.
    CaptureStatus Fault() const {
        switch (camera_->CurrentPictureFault()) {
            case sim::SimCamera::PictureFault::Busy:
                return {CaptureProblem::Busy, "camera busy: the simulated camera is streaming to another program"};
            case sim::SimCamera::PictureFault::Unplugged:
                return {CaptureProblem::Gone, "camera gone: the simulated camera was unplugged"};
            default:
                return {};
        }
    }

    sim::SimCamera *camera_;
    CaptureOptions options_;
    int64_t intervalUs_ = 33333;
    int64_t nextDueUs_ = 0;
    bool started_ = false;
    CaptureCounts counts_;
    std::vector<uint8_t> rgb_;
};

}  // namespace

FrameCapture::~FrameCapture() = default;

std::unique_ptr<FrameCapture> MakeSimulatedCapture(sim::SimCamera &camera) {
    return std::make_unique<SimulatedCapture>(camera);
}

}  // namespace zmra::platform
