// Pictures of a camera, beside the camera service: the library's exports
// carry no frames, so the host takes them itself, keyed by the same camera
// identity (camera_identity.h). On Linux a simulated camera's frames are
// rendered from its registers and a uvcvideo camera's come from its capture
// node through V4L2 (both in the platform layer, frame_capture.h); on
// Windows there is no picture yet.
#pragma once

#include "service/camera_identity.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zmractl {

class SimCameras;

struct Frame {
    std::shared_ptr<const std::vector<uint8_t>> jpeg;
    int width = 0;
    int height = 0;
    int64_t timeUs = 0;     // monotonic clock
    uint64_t sequence = 0;
};

struct FrameOptions {
    int width = 640;
    int height = 480;
    double maxFps = 30;
};

enum class FrameProblem { None, Busy, Gone, NoFormat, Timeout, Failed, NotAvailable };

struct FrameStatus {
    FrameProblem problem = FrameProblem::None;
    std::string message;
    bool ok() const { return problem == FrameProblem::None; }
};

// "busy", "gone", "no format", "timeout", "failed", "not available"; "" for None.
const char *FrameProblemWord(FrameProblem problem);

class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual FrameStatus Start(const FrameOptions &options) = 0;
    // Waits up to `timeoutMs` for the next frame.
    virtual FrameStatus Next(Frame &frame, int timeoutMs) = 0;
    virtual void Stop() = 0;
    // "userptr", "mmap" or "rendered", for notes and benchmarks.
    virtual std::string IoMethod() const = 0;
};

// The frames of a listed camera: its simulated scene (`sim` holds the
// simulated cameras of this run, or is null), else its V4L2 node. A source
// that cannot exist here (Windows, a camera without a node) answers
// NotAvailable from Start.
std::unique_ptr<FrameSource> OpenFrameSource(const ListedCamera &camera, SimCameras *sim);

// The newest frame a started source has: what queued up is passed over,
// and when nothing is there it waits up to `timeoutMs` for the next one.
FrameStatus NewestFrame(FrameSource &source, Frame &frame, int timeoutMs);

// The mean luminance (0 to 255) of a JPEG frame; negative when it cannot be
// decoded (or, on Windows, decoding is not built in).
double MeanLuma(const std::vector<uint8_t> &jpeg);

}  // namespace zmractl
