// Pictures from a fake uvcvideo camera through the platform layer's V4L2
// capture: the real open, ioctl and buffer handling run against umockdev,
// whose fake driver fills the buffers from the simulated camera's scene.
//
// Which buffer path each case reaches: every case that streams uses
// USERPTR buffers (umockdev hands the driver the caller's memory), but
// StreamsFromMappedBuffersWhenTheDriverRefusesUserPointers, which takes
// the MMAP fallback: the caller maps the testbed's device file, and the
// fake driver writes its frames into that file.
#include "platform/linux/frame_capture.h"
#include "uvc_streaming_driver.h"
#include "uvc_testbed.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <linux/videodev2.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

using namespace zmra;
using namespace zmra::test;
using ::testing::HasSubstr;
using platform::CaptureProblem;

namespace {

constexpr char kNode[] = "/dev/video0";
constexpr int kWaitMs = 2000;

struct Decoded {
    int width = 0, height = 0;
    double meanLuma = -1;
};

Decoded Decode(const std::vector<uint8_t> &jpeg) {
    Decoded decoded;
    tjhandle handle = tjInitDecompress();
    int subsampling = 0, colourspace = 0;
    if (tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &decoded.width, &decoded.height, &subsampling,
                            &colourspace) == 0) {
        std::vector<uint8_t> grey(static_cast<size_t>(decoded.width) * decoded.height);
        if (tjDecompress2(handle, jpeg.data(), jpeg.size(), grey.data(), decoded.width, 0, decoded.height,
                          TJPF_GRAY, 0) == 0) {
            double sum = 0;
            for (uint8_t value : grey) sum += value;
            decoded.meanLuma = sum / grey.size();
        }
    }
    tjDestroy(handle);
    return decoded;
}

std::vector<unsigned long> Requests(const FakeNode &node) {
    std::vector<unsigned long> requests;
    for (const IoctlRecord &record : const_cast<FakeNode &>(node).Log()) requests.push_back(record.request);
    return requests;
}

size_t Count(const std::vector<unsigned long> &requests, unsigned long request) {
    return static_cast<size_t>(std::count(requests.begin(), requests.end(), request));
}

class StreamingTest : public ::testing::Test {
protected:
    void SetUp() override { node_ = &bed_.AddUsbCamera({}); }
    void TearDown() override {
        capture_.reset();
        // Nothing of the capture stays open.
        EXPECT_EQ(bed_.OpenDeviceDescriptors(), 0);
    }

    StreamingDriver &Driver(std::vector<uint32_t> formats = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV}) {
        driver_ = std::make_unique<StreamingDriver>(node_->Camera(), std::move(formats));
        node_->AttachStreaming(driver_.get());
        // The picture follows exposure; the firmware's loops stay out of it.
        node_->Camera().SetFirmwareParameter(0xA0, 0x23, {0});
        node_->Camera().SetFirmwareParameter(0xA8, 0x0C, {0});
        return *driver_;
    }

    platform::CaptureStatus Start(platform::CaptureOptions options = {}) {
        capture_ = platform::MakeV4l2Capture(kNode);
        return capture_->Start(options);
    }

    platform::CapturedFrame Frame() {
        platform::CapturedFrame frame;
        const platform::CaptureStatus status = capture_->Next(frame, kWaitMs);
        EXPECT_TRUE(status.ok()) << status.message;
        return frame;
    }

    UvcTestbed bed_;
    FakeNode *node_ = nullptr;
    std::unique_ptr<StreamingDriver> driver_;
    std::unique_ptr<platform::FrameCapture> capture_;
};

TEST_F(StreamingTest, PassesMjpegThroughFromUserPointerBuffers) {
    StreamingDriver &driver = Driver();
    // A cap far above the camera's rate: every frame is taken, however
    // late a busy machine runs this test.
    platform::CaptureOptions everyFrame;
    everyFrame.maxFps = 120;
    const platform::CaptureStatus status = Start(everyFrame);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(capture_->IoMethod(), "userptr");
    EXPECT_EQ(capture_->PixelFormat(), "MJPEG");
    EXPECT_EQ(driver.Memory(), V4L2_MEMORY_USERPTR);

    uint64_t bytes = 0;
    uint64_t previous = 0;
    for (int i = 0; i < 3; ++i) {
        const platform::CapturedFrame frame = Frame();
        ASSERT_TRUE(frame.jpeg);
        // Passed through: the very bytes the camera sent.
        EXPECT_EQ(*frame.jpeg, driver.LastFrame());
        EXPECT_EQ(frame.width, 640);
        EXPECT_EQ(frame.height, 480);
        if (i > 0) {
            EXPECT_EQ(frame.sequence, previous + 1);
        }
        previous = frame.sequence;
        bytes += frame.jpeg->size();
    }
    // One copy of each frame out of the driver's buffer, and no more.
    EXPECT_EQ(capture_->Counts().bytesCopied, bytes);
    EXPECT_EQ(capture_->Counts().delivered, 3u);

    const std::vector<unsigned long> requests = Requests(*node_);
    EXPECT_GE(Count(requests, VIDIOC_ENUM_FMT), 2u);
    EXPECT_EQ(Count(requests, VIDIOC_S_FMT), 1u);
    EXPECT_EQ(Count(requests, VIDIOC_S_PARM), 1u);
    EXPECT_EQ(Count(requests, VIDIOC_STREAMON), 1u);
    size_t taken = 0;
    for (const IoctlRecord &record : node_->Log()) taken += record.request == VIDIOC_DQBUF && record.error == 0;
    EXPECT_GE(taken, 3u);
    EXPECT_EQ(Count(requests, VIDIOC_QBUF), 4u + taken);  // four at the start, each frame's back
    capture_->Stop();
    EXPECT_FALSE(driver.Streaming());
    EXPECT_EQ(Count(Requests(*node_), VIDIOC_STREAMOFF), 1u);
    EXPECT_EQ(driver.Memory(), 0u);  // the buffers were given back
}

TEST_F(StreamingTest, EncodesYuyvAndShowsWhatTheCameraIsSetTo) {
    StreamingDriver &driver = Driver({V4L2_PIX_FMT_YUYV});
    ASSERT_TRUE(Start().ok());
    EXPECT_EQ(capture_->PixelFormat(), "YUYV");
    EXPECT_EQ(capture_->IoMethod(), "userptr");
    const Decoded normal = Decode(*Frame().jpeg);
    EXPECT_EQ(normal.width, 640);
    EXPECT_EQ(normal.height, 480);
    EXPECT_EQ(driver.PixelFormat(), V4L2_PIX_FMT_YUYV);
    // Longer exposure on the sensor (480 lines to 960): a brighter picture.
    node_->Camera().SetSensorRegister(0, 0x60, 0x02, 0x03);
    node_->Camera().SetSensorRegister(0, 0x60, 0x01, 0xC0);
    const Decoded brighter = Decode(*Frame().jpeg);
    EXPECT_GT(brighter.meanLuma, normal.meanLuma + 20);
    EXPECT_EQ(capture_->Counts().bytesCopied, 0u);  // encoded straight from the buffer
}

TEST_F(StreamingTest, TakesTheLargeSizeAndNothingLarger) {
    Driver();
    platform::CaptureOptions large;
    large.width = 1920;
    large.height = 1080;
    ASSERT_TRUE(Start(large).ok());
    const platform::CapturedFrame frame = Frame();
    EXPECT_LE(frame.width, 1280);
    EXPECT_LE(frame.height, 720);
    capture_->Stop();
    platform::CaptureOptions hd;
    hd.width = 1280;
    hd.height = 720;
    ASSERT_TRUE(capture_->Start(hd).ok());
    const Decoded decoded = Decode(*Frame().jpeg);
    EXPECT_EQ(decoded.width, 1280);
    EXPECT_EQ(decoded.height, 720);
}

TEST_F(StreamingTest, SaysWhichFormatsACameraWithoutOursOffers) {
    Driver({V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_H264});
    const platform::CaptureStatus status = Start();
    EXPECT_EQ(status.problem, CaptureProblem::NoFormat);
    EXPECT_THAT(status.message, HasSubstr("neither MJPEG nor YUYV"));
    EXPECT_THAT(status.message, HasSubstr("GREY, H264"));
    EXPECT_EQ(Count(Requests(*node_), VIDIOC_REQBUFS), 0u);
}

struct BusyCase {
    const char *name;
    unsigned long request;
};

class BusyTest : public StreamingTest, public ::testing::WithParamInterface<BusyCase> {};

TEST_P(BusyTest, ACameraStreamingElsewhereIsBusy) {
    Driver();
    IoctlFault fault;
    fault.request = GetParam().request;
    fault.error = EBUSY;
    node_->InjectFault(fault);
    const platform::CaptureStatus status = Start();
    EXPECT_EQ(status.problem, CaptureProblem::Busy);
    EXPECT_STREQ(platform::CaptureProblemWord(status.problem), "busy");
    EXPECT_THAT(status.message, HasSubstr("camera busy: /dev/video0 is streaming to another program"));
    EXPECT_FALSE(driver_->Streaming());
}

INSTANTIATE_TEST_SUITE_P(Steps, BusyTest,
                         ::testing::Values(BusyCase{"SetFormat", VIDIOC_S_FMT}, BusyCase{"Buffers", VIDIOC_REQBUFS},
                                           BusyCase{"StreamOn", VIDIOC_STREAMON}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(StreamingTest, ACameraUnpluggedMidStreamIsGone) {
    Driver();
    ASSERT_TRUE(Start().ok());
    Frame();
    Frame();
    IoctlFault unplugged;
    unplugged.request = VIDIOC_DQBUF;
    unplugged.error = ENODEV;
    node_->InjectFault(unplugged);
    platform::CapturedFrame frame;
    const platform::CaptureStatus status = capture_->Next(frame, kWaitMs);
    EXPECT_EQ(status.problem, CaptureProblem::Gone);
    EXPECT_THAT(status.message, HasSubstr("camera gone: /dev/video0"));
    capture_->Stop();  // gives everything back, though the camera is gone
}

TEST_F(StreamingTest, CountsFramesTheDriverDroppedOrMarkedBad) {
    StreamingDriver &driver = Driver();
    driver.LoseEvery(3);
    driver.MarkBadEvery(4);
    ASSERT_TRUE(Start().ok());
    std::vector<uint64_t> sequences;
    for (int i = 0; i < 6; ++i) sequences.push_back(Frame().sequence);
    const platform::CaptureCounts counts = capture_->Counts();
    EXPECT_GE(counts.droppedByDriver, 3u);  // lost on the way, and bad ones
    EXPECT_EQ(counts.delivered, 6u);
    bool gap = false;
    for (size_t i = 1; i < sequences.size(); ++i) gap = gap || sequences[i] > sequences[i - 1] + 1;
    EXPECT_TRUE(gap);
}

TEST_F(StreamingTest, CapsTheFrameRate) {
    Driver();
    platform::CaptureOptions slow;
    slow.maxFps = 10;  // the driver's nearest rate is 15
    ASSERT_TRUE(Start(slow).ok());
    std::vector<int64_t> times;
    for (int i = 0; i < 6; ++i) times.push_back(Frame().timeUs);
    // On average no faster than the cap (with its quarter interval of slack).
    EXPECT_GE(times.back() - times.front(), 5 * 75000);
    EXPECT_GT(capture_->Counts().droppedForRate, 0u);
}

TEST_F(StreamingTest, StreamsFromMappedBuffersWhenTheDriverRefusesUserPointers) {
    StreamingDriver &driver = Driver();
    driver.RefuseUserPointers();
    driver.MapThrough(bed_.Root() + kNode);
    const platform::CaptureStatus status = Start();
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(capture_->IoMethod(), "mmap");
    EXPECT_EQ(driver.Memory(), V4L2_MEMORY_MMAP);
    EXPECT_EQ(Count(Requests(*node_), VIDIOC_QUERYBUF), 4u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(*Frame().jpeg, driver.LastFrame());
    capture_->Stop();
    EXPECT_EQ(driver.Memory(), 0u);
}

TEST(ProcessesHolding, NamesAnotherProcessThatHoldsTheFile) {
    char path[] = "/tmp/zmra-holder-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(platform::ProcessesHolding(path), "");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t child = fork();
    if (child == 0) {
        const int held = open(path, O_RDONLY);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(held >= 0 ? 0 : 1);
    }
    char byte = 0;
    ASSERT_EQ(read(ready[0], &byte, 1), 1);
    std::string comm;
    std::ifstream("/proc/" + std::to_string(child) + "/comm") >> comm;
    EXPECT_EQ(platform::ProcessesHolding(path), comm + " (pid " + std::to_string(child) + ")");
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    unlink(path);
    // A path that is not there is held by no one.
    EXPECT_EQ(platform::ProcessesHolding("/nonexistent/zmra"), "");
}

}  // namespace
