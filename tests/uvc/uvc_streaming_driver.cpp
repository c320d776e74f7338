/*
 * Plays the driver side of a V4L2 capture node: Answer picks a handler by request, and the handler
 * checks the caller's struct, edits it in place and returns an errno. The handlers share one set
 * of state: the format and rate in force, the buffer memory type and count, the queue of waiting
 * buffers and the time the next frame is due. A caller agrees a format, requests buffers, queues
 * them and turns streaming on. Each successful dequeue then renders a fresh picture into the
 * buffer queued longest. No thread runs here, so frames come into being only when the caller asks
 * for them.
 */
#include "uvc_streaming_driver.h"

#include "platform/linux/frame_capture.h"

#include <umockdev.h>

#include <linux/videodev2.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace zmra::test {
namespace {

// The order matters: FrameSizes reports entries by this index, and Format takes entry 1 as the
// large size and entry 0 as the small one.
constexpr struct {
    int width, height;
} kSizes[] = {{640, 480}, {1280, 720}};
// Larger requests are cut to this. The last buffer then starts at 31 * 4 MiB = 124 MiB, which fits
// the 32-bit m.offset.
constexpr uint32_t kMaxBuffers = 32;
// Where MMAP buffer i lies in the device file: room for the largest frame.
constexpr uint32_t kMappedSpacing = 4u << 20;

// An empty name means MapThrough was not called, so there is nothing to resize. Growing the file
// adds zero bytes; size 0 empties it.
bool ResizeFile(const std::string &file, off_t size) {
    return !file.empty() && truncate(file.c_str(), size) == 0;
}

// The file must already exist, as there is no O_CREAT, and a short write counts as failure. The
// length must not exceed the size of bytes; Dequeue keeps to this by taking a minimum.
bool WriteAt(const std::string &file, const std::vector<uint8_t> &bytes, size_t length, off_t offset) {
    const int fd = open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = pwrite(fd, bytes.data(), length, offset) == static_cast<ssize_t>(length);
    close(fd);
    return written;
}

// The cast truncates, so adding 0.5 first rounds to nearest: 235.045 gives 235 and 254.7 gives
// 255. Negative results end at 0.
uint8_t Clamp(double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); }

// BT.601, studio range, as a camera's YUYV is.
void RgbToYuyv(const std::vector<uint8_t> &rgb, int width, int height, std::vector<uint8_t> &yuyv) {
    yuyv.resize(static_cast<size_t>(width) * height * 2);
    // Each step turns two pixels, six RGB bytes, into four YUYV bytes. Pairs run straight on from
    // row to row, which works because the widths offered are even.
    for (size_t pair = 0; pair < yuyv.size() / 4; ++pair) {
        const uint8_t *a = &rgb[pair * 6];
        const uint8_t *b = a + 3;
        auto luma = [](const uint8_t *p) { return 16 + 0.257 * p[0] + 0.504 * p[1] + 0.098 * p[2]; };
        // The two pixels share one U and one V, so chroma comes from their average while each
        // keeps its own luma. Two white pixels (255, 255, 255) give luma 235 and chroma 128.
        const double r = (a[0] + b[0]) / 2.0, g = (a[1] + b[1]) / 2.0, bl = (a[2] + b[2]) / 2.0;
        yuyv[pair * 4] = Clamp(luma(a));
        yuyv[pair * 4 + 1] = Clamp(128 - 0.148 * r - 0.291 * g + 0.439 * bl);
        yuyv[pair * 4 + 2] = Clamp(luma(b));
        yuyv[pair * 4 + 3] = Clamp(128 + 0.439 * r - 0.368 * g - 0.071 * bl);
    }
}

}  // namespace

StreamingDriver::StreamingDriver(sim::SimCamera &camera, std::vector<uint32_t> formats)
    : camera_(camera), formats_(std::move(formats)), pixelFormat_(formats_.empty() ? 0 : formats_.front()) {}

// Lists the same requests as the switch in Answer; a new ioctl has to be added to both.
bool StreamingDriver::Takes(unsigned long request) {
    switch (request) {
        case VIDIOC_ENUM_FMT: case VIDIOC_G_FMT: case VIDIOC_S_FMT: case VIDIOC_TRY_FMT:
        case VIDIOC_ENUM_FRAMESIZES: case VIDIOC_ENUM_FRAMEINTERVALS: case VIDIOC_G_PARM:
        case VIDIOC_S_PARM: case VIDIOC_REQBUFS: case VIDIOC_QUERYBUF: case VIDIOC_QBUF:
        case VIDIOC_DQBUF: case VIDIOC_STREAMON: case VIDIOC_STREAMOFF:
            return true;
        default:
            return false;
    }
}

// Resolving at offset 0 follows the ioctl's own argument pointer to the caller's struct. The errno
// is returned as a positive number.
int StreamingDriver::Answer(unsigned long request, UMockdevIoctlData *arg, const Resolver &resolve) {
    switch (request) {
        case VIDIOC_ENUM_FMT: return EnumerateFormat(resolve(arg, 0, sizeof(v4l2_fmtdesc)));
        case VIDIOC_G_FMT: return Format(resolve(arg, 0, sizeof(v4l2_format)), false);
        case VIDIOC_S_FMT:
        case VIDIOC_TRY_FMT:
            // uvcvideo refuses a new format while buffers are allocated.
            if (request == VIDIOC_S_FMT && bufferCount_ > 0) return EBUSY;
            return Format(resolve(arg, 0, sizeof(v4l2_format)), request == VIDIOC_S_FMT);
        case VIDIOC_ENUM_FRAMESIZES: return FrameSizes(resolve(arg, 0, sizeof(v4l2_frmsizeenum)));
        case VIDIOC_ENUM_FRAMEINTERVALS: return FrameIntervals(resolve(arg, 0, sizeof(v4l2_frmivalenum)));
        case VIDIOC_G_PARM: return Parameters(resolve(arg, 0, sizeof(v4l2_streamparm)), false);
        case VIDIOC_S_PARM: return Parameters(resolve(arg, 0, sizeof(v4l2_streamparm)), true);
        case VIDIOC_REQBUFS: return RequestBuffers(resolve(arg, 0, sizeof(v4l2_requestbuffers)));
        case VIDIOC_QUERYBUF: return QueryBuffer(resolve(arg, 0, sizeof(v4l2_buffer)));
        case VIDIOC_QBUF: return Queue(resolve(arg, 0, sizeof(v4l2_buffer)));
        case VIDIOC_DQBUF: return Dequeue(resolve(arg, 0, sizeof(v4l2_buffer)), resolve);
        case VIDIOC_STREAMON:
            // Streaming needs allocated buffers, though none has to be queued yet. Setting the due
            // time to now makes the first frame available at once.
            if (bufferCount_ == 0) return EINVAL;
            streaming_ = true;
            nextFrame_ = std::chrono::steady_clock::now();
            return 0;
        case VIDIOC_STREAMOFF:
            streaming_ = false;
            // Buffers still waiting are forgotten and must be queued again after a restart. They
            // stay allocated, so S_FMT keeps answering EBUSY until REQBUFS with count 0.
            queued_.clear();
            return 0;
        default: return ENOTTY;
    }
}

int StreamingDriver::EnumerateFormat(UMockdevIoctlData *data) {
    auto *description = reinterpret_cast<v4l2_fmtdesc *>(data->data);
    if (description->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || description->index >= formats_.size()) return EINVAL;
    // The index is saved because the memset below wipes the whole struct, including the caller's
    // input.
    const uint32_t index = description->index;
    std::memset(description, 0, sizeof *description);
    description->index = index;
    description->type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    description->pixelformat = formats_[index];
    if (formats_[index] == V4L2_PIX_FMT_MJPEG) description->flags = V4L2_FMT_FLAG_COMPRESSED;
    return 0;
}

int StreamingDriver::Format(UMockdevIoctlData *data, bool set) {
    auto *format = reinterpret_cast<v4l2_format *>(data->data);
    if (format->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    uint32_t pixelFormat = pixelFormat_;
    int width = width_, height = height_;
    // With set false, a zero pixelformat asks for the current settings, and a nonzero one for what
    // S_FMT would choose, without storing it.
    if (set || format->fmt.pix.pixelformat != 0) {
        // As uvcvideo: an unknown format becomes the first one, a size the
        // nearest one offered.
        pixelFormat = std::find(formats_.begin(), formats_.end(), format->fmt.pix.pixelformat) != formats_.end()
                          ? format->fmt.pix.pixelformat
                          : formats_.front();
        // Both sides must reach the large size: 1920x1080 becomes 1280x720, but 1280x600 becomes
        // 640x480.
        const bool large = format->fmt.pix.width >= 1280 && format->fmt.pix.height >= 720;
        width = large ? kSizes[1].width : kSizes[0].width;
        height = large ? kSizes[1].height : kSizes[0].height;
    }
    if (set) {
        pixelFormat_ = pixelFormat;
        width_ = width;
        height_ = height;
    }
    std::memset(&format->fmt.pix, 0, sizeof format->fmt.pix);
    format->fmt.pix.width = static_cast<uint32_t>(width);
    format->fmt.pix.height = static_cast<uint32_t>(height);
    format->fmt.pix.pixelformat = pixelFormat;
    format->fmt.pix.field = V4L2_FIELD_NONE;
    format->fmt.pix.bytesperline = pixelFormat == V4L2_PIX_FMT_YUYV ? static_cast<uint32_t>(width * 2) : 0;
    // Two bytes a pixel is exact for YUYV and serves as the buffer size for MJPEG too: 614400
    // bytes at 640x480. QueryBuffer and Queue use the same formula, so the three must change
    // together.
    format->fmt.pix.sizeimage = static_cast<uint32_t>(width * height * 2);
    format->fmt.pix.colorspace = V4L2_COLORSPACE_SRGB;
    return 0;
}

int StreamingDriver::FrameSizes(UMockdevIoctlData *data) {
    auto *size = reinterpret_cast<v4l2_frmsizeenum *>(data->data);
    if (std::find(formats_.begin(), formats_.end(), size->pixel_format) == formats_.end()) return EINVAL;
    if (size->index >= std::size(kSizes)) return EINVAL;
    size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
    size->discrete.width = static_cast<uint32_t>(kSizes[size->index].width);
    size->discrete.height = static_cast<uint32_t>(kSizes[size->index].height);
    return 0;
}

// The same two rates are reported whatever format and size the caller names; index 2 ends the
// enumeration.
int StreamingDriver::FrameIntervals(UMockdevIoctlData *data) {
    auto *interval = reinterpret_cast<v4l2_frmivalenum *>(data->data);
    static constexpr uint32_t kRates[] = {30, 15};
    if (interval->index >= std::size(kRates)) return EINVAL;
    interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
    interval->discrete.numerator = 1;
    interval->discrete.denominator = kRates[interval->index];
    return 0;
}

int StreamingDriver::Parameters(UMockdevIoctlData *data, bool set) {
    auto *parameters = reinterpret_cast<v4l2_streamparm *>(data->data);
    if (parameters->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (set) {
        // Copied out now, because parm is cleared before the answer is written.
        const v4l2_fract asked = parameters->parm.capture.timeperframe;
        // The nearest rate offered: 30 or 15 frames a second.
        const double fps = asked.numerator == 0 ? 30 : double(asked.denominator) / asked.numerator;
        fpsNumerator_ = 1;
        // A request for 1/25 s is 25 fps and becomes 30; 1/10 s is 10 fps and becomes 15. The
        // answer below carries the rate chosen, so the caller sees the change.
        fpsDenominator_ = fps > 22 ? 30 : 15;
    }
    std::memset(&parameters->parm, 0, sizeof parameters->parm);
    parameters->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
    parameters->parm.capture.timeperframe = {fpsNumerator_, fpsDenominator_};
    parameters->parm.capture.readbuffers = 0;
    return 0;
}

int StreamingDriver::RequestBuffers(UMockdevIoctlData *data) {
    auto *request = reinterpret_cast<v4l2_requestbuffers *>(data->data);
    if (request->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return EINVAL;
    if (request->memory != V4L2_MEMORY_MMAP && request->memory != V4L2_MEMORY_USERPTR) return EINVAL;
    if (request->memory == V4L2_MEMORY_USERPTR && refuseUserPointers_) return EINVAL;
    if (streaming_) return EBUSY;
    // The checks above come first, so a refused request leaves the earlier buffers as they were.
    // Count 0 releases them: memory_ returns to 0 and S_FMT is allowed again.
    bufferCount_ = std::min(request->count, kMaxBuffers);
    request->count = bufferCount_;
    memory_ = bufferCount_ == 0 ? 0 : request->memory;
    queued_.clear();
    // Four buffers make the file 16 MiB, so every mapped slice has file behind it; touching a
    // mapping past the end of its file raises SIGBUS. The test reads request->memory because
    // memory_ is already 0 on a release, which cuts the file to nothing.
    if (request->memory == V4L2_MEMORY_MMAP) ResizeFile(mappedFile_, off_t{kMappedSpacing} * bufferCount_);
    return 0;
}

int StreamingDriver::QueryBuffer(UMockdevIoctlData *data) {
    auto *buffer = reinterpret_cast<v4l2_buffer *>(data->data);
    if (memory_ != V4L2_MEMORY_MMAP || buffer->index >= bufferCount_) return EINVAL;
    buffer->length = static_cast<uint32_t>(width_ * height_ * 2);
    // The caller passes this offset to mmap; buffer 2 lies at 8 MiB.
    buffer->m.offset = buffer->index * kMappedSpacing;
    buffer->flags = 0;
    return 0;
}

int StreamingDriver::Queue(UMockdevIoctlData *data) {
    auto *buffer = reinterpret_cast<v4l2_buffer *>(data->data);
    if (buffer->memory != memory_ || buffer->index >= bufferCount_) return EINVAL;
    // A user buffer must hold a full uncompressed frame, even when the format is MJPEG.
    if (memory_ == V4L2_MEMORY_USERPTR &&
        (buffer->m.userptr == 0 || buffer->length < static_cast<uint32_t>(width_ * height_ * 2))) {
        return EINVAL;
    }
    // The length is kept because Dequeue limits the frame to it.
    queued_.push_back({buffer->index, memory_ == V4L2_MEMORY_USERPTR ? buffer->m.userptr : 0, buffer->length});
    buffer->flags = V4L2_BUF_FLAG_QUEUED;
    return 0;
}

void StreamingDriver::Fill(std::vector<uint8_t> &bytes) {
    // Rendering happens at dequeue time, so a register changed between two frames shows in the
    // next one.
    camera_.RenderFrame(width_, height_, rgb_);
    if (pixelFormat_ == V4L2_PIX_FMT_MJPEG) bytes = platform::EncodeRgbJpeg(rgb_.data(), width_, height_, 80);
    else RgbToYuyv(rgb_, width_, height_, bytes);
}

int StreamingDriver::Dequeue(UMockdevIoctlData *data, const Resolver &resolve) {
    auto *buffer = reinterpret_cast<v4l2_buffer *>(data->data);
    if (!streaming_ || buffer->memory != memory_) return EINVAL;
    const auto now = std::chrono::steady_clock::now();
    if (queued_.empty() || now < nextFrame_) return EAGAIN;  // the caller opened it non-blocking
    // Counting from the previous due time keeps the average rate when a call comes slightly late.
    // After a long pause the schedule is at most 100 ms behind, so the caller gets a short burst,
    // not every missed frame.
    nextFrame_ = std::max(nextFrame_ + std::chrono::microseconds(1000000 * fpsNumerator_ / fpsDenominator_),
                          now - std::chrono::milliseconds(100));
    const Queued taken = queued_.front();
    queued_.pop_front();
    // With 3, the sequence numbers handed out run 0, 1, 3, 4, 6, 7: the gap shows the loss, and no
    // buffer is used up for it.
    if (loseEvery_ > 0 && (sequence_ + 1) % static_cast<uint32_t>(loseEvery_) == 0) ++sequence_;

    Fill(lastFrame_);
    ++framesFilled_;
    buffer->index = taken.index;
    buffer->flags = V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC;
    buffer->field = V4L2_FIELD_NONE;
    buffer->sequence = sequence_++;
    buffer->bytesused = static_cast<uint32_t>(std::min<size_t>(lastFrame_.size(), taken.length));
    // Counts filled frames, not sequence numbers, so skipped ones don't shift it: with 4, the
    // fourth and eighth frames are marked. The picture is still written.
    if (badEvery_ > 0 && framesFilled_ % badEvery_ == 0) buffer->flags |= V4L2_BUF_FLAG_ERROR;
    if (memory_ == V4L2_MEMORY_USERPTR) {
        // Restored before the resolve below, which follows the pointer stored in this field.
        buffer->m.userptr = taken.userptr;
        buffer->length = taken.length;
        UMockdevIoctlData *memory = resolve(data, offsetof(v4l2_buffer, m.userptr), taken.length);
        if (memory == nullptr) return EFAULT;
        std::copy_n(lastFrame_.begin(), buffer->bytesused, memory->data);
    } else if (!WriteAt(mappedFile_, lastFrame_, buffer->bytesused, off_t{kMappedSpacing} * taken.index)) {
        return EIO;
    }
    // m is a union, so a new offset would overwrite the userptr; in that mode the field is given
    // its own value back.
    buffer->m.offset = memory_ == V4L2_MEMORY_MMAP ? taken.index * kMappedSpacing : buffer->m.offset;
    return 0;
}

}  // namespace zmra::test
