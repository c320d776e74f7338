// Pictures from a camera, for hosts: the library's exports carry no frames,
// so a host that wants to show what the camera sees opens a capture of its
// own beside the library's control descriptor (V4L2 allows both).
//
// Two kinds: a uvcvideo capture node through V4L2 streaming I/O, and a
// simulated camera's rendered scene. Both deliver JPEG: MJPEG passes
// through as the camera sent it; YUYV and rendered frames are encoded with
// libjpeg-turbo. Exported by libzmra_platform for its own hosts, never by
// the library.
#pragma once

#include "com_types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace zmra::sim {
class SimCamera;
}

namespace zmra::platform {

// The largest picture taken: larger modes cost the bus and the viewers
// more than a control panel's picture is worth.
constexpr int kLargestCaptureWidth = 1280;
constexpr int kLargestCaptureHeight = 720;

struct CaptureOptions {
    int width = 640;
    int height = 480;
    double maxFps = 30;   // frames closer together than 1/maxFps are dropped
    int jpegQuality = 85; // for frames this side encodes
};

struct CapturedFrame {
    std::shared_ptr<const std::vector<uint8_t>> jpeg;
    int width = 0;
    int height = 0;
    int64_t timeUs = 0;     // monotonic clock, when the frame was taken
    uint64_t sequence = 0;  // counts every frame the camera produced, kept or not
};

enum class CaptureProblem {
    None,
    Busy,      // another program streams from the camera
    Gone,      // unplugged, or the node is gone
    NoFormat,  // the camera offers no format this side can show
    Timeout,   // no frame within the time asked
    Failed,    // anything else, said in the message
};

struct CaptureStatus {
    CaptureProblem problem = CaptureProblem::None;
    std::string message;
    bool ok() const { return problem == CaptureProblem::None; }
};

// "busy", "gone", "no format", "timeout", "failed", "" for None.
ZMRA_PLATFORM_API const char *CaptureProblemWord(CaptureProblem problem);

// What a capture counted since it started.
struct CaptureCounts {
    uint64_t delivered = 0;
    uint64_t droppedByDriver = 0;  // sequence gaps and frames marked bad
    uint64_t droppedForRate = 0;   // frames the rate cap skipped
    uint64_t bytesCopied = 0;      // frame bytes copied out of driver buffers
};

class ZMRA_PLATFORM_API FrameCapture {
public:
    virtual ~FrameCapture();
    // Opens and starts streaming. A failure leaves nothing open.
    virtual CaptureStatus Start(const CaptureOptions &options) = 0;
    // Waits up to `timeoutMs` for the next frame the rate cap lets through.
    virtual CaptureStatus Next(CapturedFrame &frame, int timeoutMs) = 0;
    // Stops streaming and gives back everything; Start may follow.
    virtual void Stop() = 0;
    // "mmap", "userptr" or "rendered": how frames reach this side.
    virtual std::string IoMethod() const = 0;
    // "MJPEG", "YUYV" or "RGB" once started.
    virtual std::string PixelFormat() const = 0;
    virtual CaptureCounts Counts() const = 0;
};

// A V4L2 capture node ("/dev/video0").
ZMRA_PLATFORM_API std::unique_ptr<FrameCapture> MakeV4l2Capture(const std::string &node);
// A simulated camera's scene; the capture holds a reference to the camera.
// Frames come at the rate cap, each rendered when it is due.
ZMRA_PLATFORM_API std::unique_ptr<FrameCapture> MakeSimulatedCapture(sim::SimCamera &camera);

// Other processes that hold `path` open, as /proc shows them:
// "cheese (pid 4242)", joined by ", "; empty when none can be seen.
ZMRA_PLATFORM_API std::string ProcessesHolding(const std::string &path);

// JPEG from packed RGB or packed YUYV (4:2:2); empty on failure.
ZMRA_PLATFORM_API std::vector<uint8_t> EncodeRgbJpeg(const uint8_t *rgb, int width, int height,
                                                     int quality);
ZMRA_PLATFORM_API std::vector<uint8_t> EncodeYuyvJpeg(const uint8_t *yuyv, int width, int height,
                                                      int quality);

}  // namespace zmra::platform
