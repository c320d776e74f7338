// The streaming side of a fake uvcvideo capture node: the format, buffer
// and streaming ioctls (ENUM_FMT, G/S_FMT, ENUM_FRAMESIZES,
// ENUM_FRAMEINTERVALS, G/S_PARM, REQBUFS, QUERYBUF, QBUF, DQBUF,
// STREAMON, STREAMOFF), answered as uvcvideo answers them. Buffers are
// filled from the simulated camera's scene, rendered from its registers,
// as MJPEG or YUYV, at the frame interval set. USERPTR buffers are filled
// through umockdev's view of the caller's memory. umockdev has no driver
// memory to map, but the caller's mmap of the node maps the testbed's
// device file, so MMAP buffers are slices of that file, written here.
#pragma once

#include "sim_camera.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace zmra::test {

class StreamingDriver {
public:
    // Copies the caller's memory that a pointer at `offset` of `parent`
    // points to, `length` bytes, and writes it back when the ioctl completes.
    using Resolver = std::function<UMockdevIoctlData *(UMockdevIoctlData *parent, size_t offset, size_t length)>;

    // `formats`: the pixel formats offered, in order (V4L2_PIX_FMT_*), each
    // at 640x480 and 1280x720.
    StreamingDriver(sim::SimCamera &camera, std::vector<uint32_t> formats);

    static bool Takes(unsigned long request);
    // The errno to answer, 0 for success.
    int Answer(unsigned long request, UMockdevIoctlData *arg, const Resolver &resolve);

    // The testbed's file behind the node, which the caller's mmap maps.
    void MapThrough(std::string file) { mappedFile_ = std::move(file); }
    // Answers REQBUFS for USERPTR with EINVAL, as drivers without it do.
    void RefuseUserPointers() { refuseUserPointers_ = true; }
    // Every n-th frame is lost on the way (its sequence number is skipped).
    void LoseEvery(int n) { loseEvery_ = n; }
    // Every n-th frame comes marked as bad (V4L2_BUF_FLAG_ERROR).
    void MarkBadEvery(int n) { badEvery_ = n; }

    // What the driver did.
    uint32_t Memory() const { return memory_; }
    bool Streaming() const { return streaming_; }
    int FramesFilled() const { return framesFilled_; }
    const std::vector<uint8_t> &LastFrame() const { return lastFrame_; }
    uint32_t PixelFormat() const { return pixelFormat_; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    struct Queued {
        uint32_t index;
        unsigned long userptr;
        uint32_t length;
    };

    int EnumerateFormat(UMockdevIoctlData *arg);
    int Format(UMockdevIoctlData *arg, bool set);
    int FrameSizes(UMockdevIoctlData *arg);
    int FrameIntervals(UMockdevIoctlData *arg);
    int Parameters(UMockdevIoctlData *arg, bool set);
    int RequestBuffers(UMockdevIoctlData *arg);
    int QueryBuffer(UMockdevIoctlData *arg);
    int Queue(UMockdevIoctlData *arg);
    int Dequeue(UMockdevIoctlData *arg, const Resolver &resolve);
    void Fill(std::vector<uint8_t> &bytes);

    sim::SimCamera &camera_;
    const std::vector<uint32_t> formats_;
    uint32_t pixelFormat_;
    int width_ = 640, height_ = 480;
    uint32_t fpsDenominator_ = 30, fpsNumerator_ = 1;
    uint32_t memory_ = 0;
    uint32_t bufferCount_ = 0;
    std::deque<Queued> queued_;
    bool streaming_ = false;
    bool refuseUserPointers_ = false;
    int loseEvery_ = 0;
    int badEvery_ = 0;
    uint32_t sequence_ = 0;
    int framesFilled_ = 0;
    std::chrono::steady_clock::time_point nextFrame_{};
    std::vector<uint8_t> lastFrame_;
    std::vector<uint8_t> rgb_;
    std::string mappedFile_;
};

}  // namespace zmra::test
