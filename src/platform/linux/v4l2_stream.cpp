// Frames from a uvcvideo capture node through V4L2 streaming I/O.
//
// The capture opens the node on a descriptor of its own (the library's
// control descriptor stays as it is) and prefers MJPEG, which passes
// through as the camera sent it; otherwise it takes YUYV and encodes it.
// Buffers are the caller's (USERPTR), which uvcvideo supports and which
// needs no mapping of driver memory; a driver that refuses USERPTR gets
// mapped buffers (MMAP). A frame rate above the cap is asked down with
// S_PARM and whatever still comes faster is dropped here.
#include "frame_capture.h"
#include "system_errors.h"

#include <linux/videodev2.h>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace zmra::platform {
namespace {

// The number of frame buffers asked of the driver. With user pointers exactly this many are
// allocated and queued; with mapped buffers the driver's own count is used.
constexpr unsigned kBufferCount = 4;
// The longest single wait in poll, in milliseconds; Next asks for a buffer again at least this
// often, whatever its timeout.
constexpr int kPollSliceMs = 10;

// Microseconds on the steady clock, so that a change of the wall clock moves neither a deadline in
// Next nor the frame schedule in TakeFrame. The values also go out as frame.timeUs and compare
// only with others of the same clock.
int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Calls again after a signal. On any other failure errno is still that of the ioctl, and callers
// must read it before another call changes it.
int Ioctl(int fd, unsigned long request, void *arg) {
    int result;
    do {
        result = ioctl(fd, request, arg);
    } while (result < 0 && errno == EINTR);
    return result;
}

// The four characters of a pixel format code, lowest byte first: 0x56595559 gives 59 55 59 56,
// "YUYV".
std::string FourCc(uint32_t code) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += static_cast<char>((code >> (8 * i)) & 0xFF);
    return text;
}

// The errors taken to mean that the camera was unplugged: ENOENT comes from opening a node already
// removed, ENODEV from an ioctl on one that was open.
bool IsGoneError(int error) { return error == ENODEV || error == ENOENT || error == ENXIO; }

// One capture on one node, used as Start, then Next repeatedly, then Stop. An fd_ of -1 means not
// started. The methods share the descriptor, the buffers and the counts without a lock, so calls
// on one object must not overlap.
class V4l2Capture final : public FrameCapture {
public:
    explicit V4l2Capture(std::string node) : node_(std::move(node)) {}
    ~V4l2Capture() override { Stop(); }

    // Can be called again on a running capture, which is stopped first. The order matters: the
    // format gives the image size that MakeBuffers needs, and a driver may refuse a new format
    // once buffers exist. The counts are cleared here and not in Stop, so they can still be read
    // after the capture ends.
    CaptureStatus Start(const CaptureOptions &options) override {
        Stop();
        options_ = options;
        counts_ = {};
        CaptureStatus status = Open();
        if (status.ok()) status = ChooseFormat();
        if (status.ok()) SetFrameRate();
        if (status.ok()) status = MakeBuffers();
        if (status.ok()) status = StartStreaming();
        // A step that fails leaves what earlier steps opened or allocated; Stop releases it, and
        // Next then answers that the capture is not started.
        if (!status.ok()) Stop();
        return status;
    }

    // Tries to take a buffer before it looks at the clock, so even a timeout of 0 returns a frame
    // that is already waiting. Frames that TakeFrame rejects are passed over and the loop goes on
    // towards the same deadline.
    CaptureStatus Next(CapturedFrame &frame, int timeoutMs) override {
        if (fd_ < 0) return {CaptureProblem::Failed, "the capture is not started"};
        const int64_t deadline = NowUs() + int64_t{timeoutMs} * 1000;
        for (;;) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = memory_;
            if (Ioctl(fd_, VIDIOC_DQBUF, &buffer) == 0) {
                const bool kept = TakeFrame(buffer, frame);
                // The buffer goes back whether or not its frame was kept; otherwise the driver
                // would run out of buffers to fill. It must come after TakeFrame, which has copied
                // or encoded the bytes by then, because the driver may overwrite them once it has
                // the buffer.
                CaptureStatus status = Requeue(buffer);
                if (!status.ok()) return status;
                if (kept) return {};
                continue;
            }
            const int error = errno;
            // EAGAIN only says that no buffer is filled yet, since the node is opened
            // non-blocking; anything else ends the call.
            if (error != EAGAIN) return Problem(error, "taking a frame");
            const int64_t left = deadline - NowUs();
            if (left <= 0) return {CaptureProblem::Timeout, "no frame from " + node_ + " in " + std::to_string(timeoutMs) + " ms"};
            // A real driver wakes the poll; an emulated node may not, so
            // the buffer is asked for again after a short slice either way.
            pollfd waiting{fd_, POLLIN, 0};
            // Adding 1 rounds up, so that the last fraction of a millisecond does not become a
            // poll of 0 ms and a busy loop: 400 us left waits 1 ms, 25000 us gives 26 and is cut
            // to 10.
            const int slice = static_cast<int>(std::min<int64_t>(left / 1000 + 1, kPollSliceMs));
            // An error or hangup counts only when no frame is readable, so that frames already
            // filled are taken first. A poll that times out or fails just leads back to asking for
            // a buffer.
            if (poll(&waiting, 1, slice) > 0 && (waiting.revents & (POLLERR | POLLHUP)) != 0 &&
                (waiting.revents & POLLIN) == 0) {
                return {CaptureProblem::Gone, "camera gone: " + node_ + " stopped streaming"};
            }
        }
    }

    // Does nothing when the capture is not open, so Start, the destructor and the caller can each
    // call it freely. Errors from the driver are ignored, since the descriptor is closed in any
    // case.
    void Stop() override {
        if (fd_ < 0) return;
        if (streaming_) {
            int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            Ioctl(fd_, VIDIOC_STREAMOFF, &type);
            streaming_ = false;
        }
        // A request for zero buffers makes the driver let go of them. With user pointers this has
        // to come after STREAMOFF and before the memory is freed, because the driver writes into
        // those pages while it holds them.
        if (!buffers_.empty()) {
            v4l2_requestbuffers none{};
            none.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            none.memory = memory_;
            Ioctl(fd_, VIDIOC_REQBUFS, &none);
        }
        // Each buffer is released the way it was obtained. One memory_ value covers them all, as
        // it changes only in MakeBuffers, after Stop has emptied the list.
        for (Buffer &buffer : buffers_) {
            if (memory_ == V4L2_MEMORY_MMAP && buffer.start != nullptr) munmap(buffer.start, buffer.length);
            if (memory_ == V4L2_MEMORY_USERPTR) std::free(buffer.start);
        }
        buffers_.clear();
        close(fd_);
        fd_ = -1;
    }

    // Goes by the live buffers while there are some, and by the last method tried once Stop has
    // cleared them; empty if no Start has got as far as buffers.
    std::string IoMethod() const override {
        if (buffers_.empty()) return lastMethod_;
        return memory_ == V4L2_MEMORY_MMAP ? "mmap" : "userptr";
    }
    // The format taken from the camera, not that of the frames handed out, which are JPEG in both
    // cases. It stays readable after Stop and is empty until a format has been chosen.
    std::string PixelFormat() const override { return pixelFormat_ == V4L2_PIX_FMT_MJPEG ? "MJPEG" : pixelFormat_ == V4L2_PIX_FMT_YUYV ? "YUYV" : ""; }
    CaptureCounts Counts() const override { return counts_; }

private:
    // Memory from posix_memalign or mmap, depending on memory_. Its position in buffers_ is the
    // driver's buffer index, and Stop releases it.
    struct Buffer {
        void *start = nullptr;
        size_t length = 0;
    };

    // Turns an errno into the status callers see. The error comes in as a value because the search
    // for holders makes system calls that change errno. The list of holders may be empty, as when
    // they belong to another user, and the message then leaves it out.
    CaptureStatus Problem(int error, const std::string &step) const {
        if (error == EBUSY) {
            const std::string holders = ProcessesHolding(node_);
            return {CaptureProblem::Busy,
                    "camera busy: " + node_ + " is streaming to another program" +
                        (holders.empty() ? std::string() : " (" + holders + ")")};
        }
        if (IsGoneError(error)) return {CaptureProblem::Gone, "camera gone: " + node_ + " is no longer there"};
        return {CaptureProblem::Failed, node_ + ": " + step + " failed: " + std::strerror(error)};
    }

    CaptureStatus Open() {
        // O_NONBLOCK makes VIDIOC_DQBUF return EAGAIN instead of waiting; without it Next could
        // not keep its timeout.
        fd_ = open(node_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return Problem(errno, "opening");
        v4l2_capability capability{};
        if (Ioctl(fd_, VIDIOC_QUERYCAP, &capability) != 0) return Problem(errno, "asking what it is");
        // The capabilities field covers the whole device, so where the driver gives device_caps,
        // those of this very node decide; a camera's metadata node would otherwise pass as a
        // capture node.
        const uint32_t caps = (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                                               : capability.capabilities;
        if ((caps & V4L2_CAP_VIDEO_CAPTURE) == 0 || (caps & V4L2_CAP_STREAMING) == 0) {
            return {CaptureProblem::NoFormat, node_ + " is not a capture node that streams"};
        }
        return {};
    }

    // Settles pixelFormat_, width_, height_ and imageSize_ from what the driver grants, not from
    // what was asked.
    CaptureStatus ChooseFormat() {
        std::vector<uint32_t> offered;
        for (uint32_t index = 0;; ++index) {
            v4l2_fmtdesc description{};
            description.index = index;
            description.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            // The driver refuses the first index past its last format, which ends the list. A
            // failure at index 0 leaves it empty and is reported below as no format at all.
            if (Ioctl(fd_, VIDIOC_ENUM_FMT, &description) != 0) break;
            offered.push_back(description.pixelformat);
        }
        const auto has = [&](uint32_t code) { return std::find(offered.begin(), offered.end(), code) != offered.end(); };
        if (has(V4L2_PIX_FMT_MJPEG)) pixelFormat_ = V4L2_PIX_FMT_MJPEG;
        else if (has(V4L2_PIX_FMT_YUYV)) pixelFormat_ = V4L2_PIX_FMT_YUYV;
        else {
            std::string list;
            for (uint32_t code : offered) list += (list.empty() ? "" : ", ") + FourCc(code);
            return {CaptureProblem::NoFormat, node_ + " offers neither MJPEG nor YUYV" +
                                                  (list.empty() ? std::string(" (no format at all)") : " (it offers " + list + ")")};
        }
        v4l2_format format{};
        format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        format.fmt.pix.width = static_cast<uint32_t>(std::min(options_.width, kLargestCaptureWidth));
        format.fmt.pix.height = static_cast<uint32_t>(std::min(options_.height, kLargestCaptureHeight));
        format.fmt.pix.pixelformat = pixelFormat_;
        format.fmt.pix.field = V4L2_FIELD_NONE;
        if (Ioctl(fd_, VIDIOC_S_FMT, &format) != 0) return Problem(errno, "setting the format");
        // The driver may have chosen another size or format.
        if (format.fmt.pix.pixelformat != pixelFormat_) {
            return {CaptureProblem::NoFormat, node_ + " would not stream " + FourCc(pixelFormat_)};
        }
        width_ = static_cast<int>(format.fmt.pix.width);
        height_ = static_cast<int>(format.fmt.pix.height);
        // The size is checked again because the driver may round the request up to the smallest
        // one it has.
        if (width_ <= 0 || height_ <= 0 || width_ > kLargestCaptureWidth || height_ > kLargestCaptureHeight) {
            return {CaptureProblem::NoFormat, node_ + " offers no size up to 1280x720"};
        }
        imageSize_ = format.fmt.pix.sizeimage;
        if (pixelFormat_ == V4L2_PIX_FMT_YUYV) {
            // YUYV takes two bytes per pixel, so 1280x720 needs 1843200 bytes. A smaller size from
            // the driver is raised to that, since TakeFrame drops any shorter image.
            const size_t needed = static_cast<size_t>(width_) * height_ * 2;
            if (imageSize_ < needed) imageSize_ = static_cast<uint32_t>(needed);
        }
        // Reached only for MJPEG when the driver names no size; the room of an uncompressed YUYV
        // image is used instead.
        if (imageSize_ == 0) imageSize_ = static_cast<uint32_t>(width_ * height_ * 2);
        return {};
    }

    // Best effort: a driver without frame intervals still streams, and the
    // cap below holds either way.
    void SetFrameRate() {
        v4l2_streamparm parameters{};
        parameters.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd_, VIDIOC_G_PARM, &parameters) != 0) return;
        if ((parameters.parm.capture.capability & V4L2_CAP_TIMEPERFRAME) == 0) return;
        // The interval is a fraction of a second, scaled by 1000 to keep fractional rates: 7.5 fps
        // becomes 1000/7500. The lower bound here is 1 fps, so for a cap of 0.5 the driver is
        // asked for 1 and TakeFrame drops the rest.
        parameters.parm.capture.timeperframe.numerator = 1000;
        parameters.parm.capture.timeperframe.denominator =
            static_cast<uint32_t>(std::clamp(options_.maxFps, 1.0, 120.0) * 1000);
        Ioctl(fd_, VIDIOC_S_PARM, &parameters);
    }

    // Only EINVAL, the answer of a driver without user pointer support, leads on to mapped
    // buffers. Other errors are reported at once, so that a busy camera is called busy.
    CaptureStatus MakeBuffers() {
        v4l2_requestbuffers request{};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_USERPTR;
        request.count = kBufferCount;
        if (Ioctl(fd_, VIDIOC_REQBUFS, &request) == 0) {
            memory_ = V4L2_MEMORY_USERPTR;
            lastMethod_ = "userptr";
            return QueueUserBuffers();
        }
        if (errno != EINVAL) return Problem(errno, "asking for buffers");
        // Cleared because the driver may have written into the structure during the first request.
        request = {};
        request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        request.memory = V4L2_MEMORY_MMAP;
        request.count = kBufferCount;
        memory_ = V4L2_MEMORY_MMAP;
        lastMethod_ = "mmap";
        if (Ioctl(fd_, VIDIOC_REQBUFS, &request) != 0) return Problem(errno, "asking for mapped buffers");
        // The driver may grant another number than was asked, so the count it wrote back decides
        // how many buffers are mapped.
        if (request.count == 0) return {CaptureProblem::Failed, node_ + " gave no buffers"};
        return MapBuffers(request.count);
    }

    CaptureStatus QueueUserBuffers() {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        // Rounded up to whole pages, to go with the page-aligned start: with 4096-byte pages, 5000
        // bytes become 8192.
        const size_t length = (imageSize_ + page - 1) / page * page;
        for (unsigned index = 0; index < kBufferCount; ++index) {
            void *memory = nullptr;
            if (posix_memalign(&memory, page, length) != 0) return {CaptureProblem::Failed, "out of memory for frame buffers"};
            std::memset(memory, 0, length);
            // Recorded before it is queued, so that Stop frees it if queueing fails.
            buffers_.push_back({memory, length});
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_USERPTR;
            buffer.index = index;
            buffer.m.userptr = reinterpret_cast<unsigned long>(memory);
            buffer.length = static_cast<uint32_t>(length);
            if (Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return Problem(errno, "queueing a buffer");
        }
        return {};
    }

    // For each buffer the driver first tells its length and offset, which mmap then needs; the
    // same structure afterwards serves to queue it.
    CaptureStatus MapBuffers(unsigned count) {
        for (unsigned index = 0; index < count; ++index) {
            v4l2_buffer buffer{};
            buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            buffer.memory = V4L2_MEMORY_MMAP;
            buffer.index = index;
            if (Ioctl(fd_, VIDIOC_QUERYBUF, &buffer) != 0) return Problem(errno, "asking where a buffer is");
            void *start = mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, buffer.m.offset);
            if (start == MAP_FAILED) {
                return {CaptureProblem::Failed, node_ + ": mapping a frame buffer (mmap) failed: " + std::strerror(errno)};
            }
            // Recorded before it is queued, so that Stop unmaps it if queueing fails.
            buffers_.push_back({start, buffer.length});
            if (Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return Problem(errno, "queueing a buffer");
        }
        return {};
    }

    CaptureStatus StartStreaming() {
        int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (Ioctl(fd_, VIDIOC_STREAMON, &type) != 0) return Problem(errno, "starting the stream");
        // Set only after success, so that Stop sends STREAMOFF only for a stream that runs.
        streaming_ = true;
        // The shortest spacing of frames handed out: a cap of 30 fps gives 33333 us. The clamp
        // also keeps a cap of 0 from dividing by zero.
        intervalUs_ = static_cast<int64_t>(1e6 / std::clamp(options_.maxFps, 0.1, 120.0));
        // Zero means that no frame is scheduled yet, so the first usable one is taken whenever it
        // comes.
        nextDueUs_ = 0;
        // Sequence numbers of an earlier stream must not count as a gap in this one.
        haveSequence_ = false;
        return {};
    }

    // Whether the frame in `buffer` is one to hand out; fills `frame` then.
    bool TakeFrame(const v4l2_buffer &buffer, CapturedFrame &frame) {
        // A jump in the driver's numbering shows frames that never arrived: after 7, a 10 adds 10
        // - 7 - 1 = 2. A number that stays or goes back adds nothing.
        if (haveSequence_ && buffer.sequence > lastSequence_ + 1) counts_.droppedByDriver += buffer.sequence - lastSequence_ - 1;
        haveSequence_ = true;
        lastSequence_ = buffer.sequence;
        // Damaged and empty frames are dropped before the rate check, so they use up no turn in
        // the schedule. The index test guards the accesses to buffers_ below.
        if ((buffer.flags & V4L2_BUF_FLAG_ERROR) != 0 || buffer.bytesused == 0 || buffer.index >= buffers_.size()) {
            ++counts_.droppedByDriver;
            return false;
        }
        // With a 33333 us interval, a first frame at 1000000 makes the next due at 1033333, and
        // one is accepted from 1025000 on. Due times advance from the last due time rather than
        // from the arrival, so jitter does not add up. If the next frame comes only at 2000000,
        // the schedule restarts at 1991667 instead of 1066666, and no burst follows.
        const int64_t now = NowUs();
        // Frames are due on a schedule at the cap, with a quarter interval
        // of slack, so that a camera at exactly the cap loses none to jitter.
        if (nextDueUs_ != 0 && now < nextDueUs_ - intervalUs_ / 4) {
            ++counts_.droppedForRate;
            return false;
        }
        // A camera slower than the cap does not build up a debt of frames.
        nextDueUs_ = std::max((nextDueUs_ == 0 ? now : nextDueUs_) + intervalUs_, now - intervalUs_ / 4);
        const auto *bytes = static_cast<const uint8_t *>(buffers_[buffer.index].start);
        // Never more than the buffer holds, whatever count the driver reports.
        const size_t used = std::min<size_t>(buffer.bytesused, buffers_[buffer.index].length);
        std::shared_ptr<std::vector<uint8_t>> jpeg;
        if (pixelFormat_ == V4L2_PIX_FMT_MJPEG) {
            // The one copy: out of the driver's buffer, which goes back to it.
            jpeg = std::make_shared<std::vector<uint8_t>>(bytes, bytes + used);
            counts_.bytesCopied += used;
        } else {
            // EncodeYuyvJpeg is given the size of the picture but not the number of bytes, so a
            // short image has to be stopped here.
            if (used < static_cast<size_t>(width_) * height_ * 2) {
                ++counts_.droppedByDriver;
                return false;
            }
            jpeg = std::make_shared<std::vector<uint8_t>>(EncodeYuyvJpeg(bytes, width_, height_, options_.jpegQuality));
            if (jpeg->empty()) {
                ++counts_.droppedByDriver;
                return false;
            }
        }
        // The frame is filled only once nothing can reject it, so a dropped one leaves the
        // caller's frame as it was. The bytes are its own and outlive the driver's buffer.
        frame.jpeg = std::move(jpeg);
        frame.width = width_;
        frame.height = height_;
        frame.timeUs = now;
        frame.sequence = buffer.sequence;
        ++counts_.delivered;
        return true;
    }

    // Works on a copy of the dequeued structure, which already carries the right type, memory kind
    // and index. For user pointers the address and full length are set again from buffers_, and
    // what the driver filled in for the last frame is cleared.
    CaptureStatus Requeue(v4l2_buffer buffer) {
        if (memory_ == V4L2_MEMORY_USERPTR && buffer.index < buffers_.size()) {
            buffer.m.userptr = reinterpret_cast<unsigned long>(buffers_[buffer.index].start);
            buffer.length = static_cast<uint32_t>(buffers_[buffer.index].length);
        }
        buffer.bytesused = 0;
        buffer.flags = 0;
        if (Ioctl(fd_, VIDIOC_QBUF, &buffer) != 0) return Problem(errno, "giving a buffer back");
        return {};
    }

    const std::string node_;
    CaptureOptions options_;
    int fd_ = -1;
    uint32_t pixelFormat_ = 0;
    int width_ = 0, height_ = 0;
    uint32_t imageSize_ = 0;
    uint32_t memory_ = V4L2_MEMORY_USERPTR;
    std::string lastMethod_;
    std::vector<Buffer> buffers_;
    bool streaming_ = false;
    int64_t intervalUs_ = 33333;
    int64_t nextDueUs_ = 0;
    bool haveSequence_ = false;
    uint32_t lastSequence_ = 0;
    CaptureCounts counts_;
};

// Picks the numeric entries of /proc and of its fd folders, which leaves out "." and ".." as well
// as names such as "self". An empty name does not count.
bool AllDigits(const char *text) {
    if (*text == '\0') return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

// The short name the kernel keeps for the process, or "?" when it cannot be read, as when the
// process has ended since it was listed.
std::string CommandName(const std::string &pid) {
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return name.empty() ? "?" : name;
}

// Character devices are compared by device number, so a second node file for the same camera also
// matches; other files by file system and inode.
bool SameFile(const struct stat &a, const struct stat &b) {
    if (S_ISCHR(a.st_mode) && S_ISCHR(b.st_mode)) return a.st_rdev == b.st_rdev;
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Each entry of the fd folder is a link to an open file, which stat follows, so the comparison is
// with the file itself and not with its path.
bool HoldsFile(const std::string &pid, const struct stat &target) {
    const std::string folder = "/proc/" + pid + "/fd";
    DIR *fds = opendir(folder.c_str());
    if (fds == nullptr) return false;  // another user's process: not ours to see
    bool holds = false;
    while (dirent *entry = readdir(fds)) {
        if (!AllDigits(entry->d_name)) continue;
        struct stat info {};
        if (stat((folder + "/" + entry->d_name).c_str(), &info) == 0 && SameFile(info, target)) {
            holds = true;
            break;
        }
    }
    closedir(fds);
    return holds;
}

}  // namespace

const char *CaptureProblemWord(CaptureProblem problem) {
    switch (problem) {
        case CaptureProblem::None: return "";
        case CaptureProblem::Busy: return "busy";
        case CaptureProblem::Gone: return "gone";
        case CaptureProblem::NoFormat: return "no format";
        case CaptureProblem::Timeout: return "timeout";
        case CaptureProblem::Failed: return "failed";
    }
    // Reached only by a value that is none of the enumerators.
    return "failed";
}

// Opens nothing yet; a missing or busy node shows only in the status of Start.
std::unique_ptr<FrameCapture> MakeV4l2Capture(const std::string &node) {
    return std::make_unique<V4l2Capture>(node);
}

// Looks through the open files of every process in /proc that this user may inspect and returns
// text such as "viewer (pid 4211), recorder (pid 4300)". Empty means that none was found, or that
// the path or /proc could not be read, so it does not prove that the node is free.
std::string ProcessesHolding(const std::string &path) {
    struct stat target {};
    if (stat(path.c_str(), &target) != 0) return {};
    const std::string self = std::to_string(getpid());
    DIR *processes = opendir("/proc");
    if (processes == nullptr) return {};
    std::string holders;
    while (dirent *entry = readdir(processes)) {
        // This process holds the node for its controls; only others count.
        if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
        if (!HoldsFile(entry->d_name, target)) continue;
        if (!holders.empty()) holders += ", ";
        holders += CommandName(entry->d_name) + " (pid " + entry->d_name + ")";
    }
    closedir(processes);
    return holders;
}

}  // namespace zmra::platform
