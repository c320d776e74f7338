// The picture's costs on simulated cameras: rendering one frame (Google
// Benchmark), then, in one measured run each, frames per second and CPU per
// viewer for 1 and 4 viewers of one camera, the frames from a control set
// to the first frame that shows it, and how often a frame's bytes are
// copied on the way to each viewer. Figures are printed, never asserted;
// the counts (frames seen, copies) are checked.
#include "bench_cameras.h"
#include "platform/linux/frame_capture.h"
#include "serve/frame_hub.h"
#include "sim_camera.h"
#include "zMRAEAWBCtrl.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <set>
#include <thread>

namespace {

using zmra::bench::BenchCameras;
using Clock = std::chrono::steady_clock;

// Points at main's local object, not owned here. Benchmark functions take only a State, so they
// reach the cameras through this pointer, and main must set it before any benchmark or Watch runs.
BenchCameras *g_cameras = nullptr;

void RenderScene(benchmark::State &state) {
    zmra::sim::SimCamera &camera = g_cameras->Selected();
    // Declared outside the timed loop so that the buffer's storage carries over from one iteration
    // to the next.
    std::vector<uint8_t> rgb;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    for (auto _ : state) benchmark::DoNotOptimize(camera.RenderFrame(width, height, rgb));
}

void RenderAndEncode(benchmark::State &state) {
    zmra::sim::SimCamera &camera = g_cameras->Selected();
    std::vector<uint8_t> rgb;
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    // Rendering and encoding are timed together; the JPEG cost is this figure less that of the
    // plain render benchmark at the same size.
    for (auto _ : state) {
        camera.RenderFrame(width, height, rgb);
        benchmark::DoNotOptimize(zmra::platform::EncodeRgbJpeg(rgb.data(), width, height, 85));
    }
}

// User plus system time of the whole process, all threads included, so only the difference between
// two calls is meaningful: 1.25 s user and 0.5 s system give 1.75.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Adapts the platform's simulated capture to the source interface the hub consumes. It keeps no
// state beyond the capture and only translates options, frames and statuses.
class SimulatedSource final : public zmractl::FrameSource {
public:
    explicit SimulatedSource(zmra::sim::SimCamera &camera) : capture_(zmra::platform::MakeSimulatedCapture(camera)) {}
    zmractl::FrameStatus Start(const zmractl::FrameOptions &options) override {
        zmra::platform::CaptureOptions wanted;
        wanted.width = options.width;
        wanted.height = options.height;
        wanted.maxFps = options.maxFps;
        return Status(capture_->Start(wanted));
    }
    zmractl::FrameStatus Next(zmractl::Frame &frame, int timeoutMs) override {
        zmra::platform::CapturedFrame captured;
        const zmra::platform::CaptureStatus status = capture_->Next(captured, timeoutMs);
        // Copies the pointer, not the bytes, so this adapter adds no buffer to the count in Watch.
        // The fields are filled even when the status is a failure, so a caller must look at the
        // status first.
        frame.jpeg = captured.jpeg;
        frame.width = captured.width;
        frame.height = captured.height;
        frame.timeUs = captured.timeUs;
        frame.sequence = captured.sequence;
        return Status(status);
    }
    void Stop() override { capture_->Stop(); }
    std::string IoMethod() const override { return capture_->IoMethod(); }

private:
    // Every failure becomes the same problem value; only the message still tells one from another.
    static zmractl::FrameStatus Status(const zmra::platform::CaptureStatus &status) {
        return status.ok() ? zmractl::FrameStatus{} : zmractl::FrameStatus{zmractl::FrameProblem::Failed, status.message};
    }
    std::unique_ptr<zmra::platform::FrameCapture> capture_;
};

struct FanOut {
    double fpsPerViewer = 0;
    double cpuShare = 0;  // of one core, for the whole run
    size_t buffersPerFrame = 0;  // distinct byte buffers the viewers got for one frame
};

// `viewers` threads watch one camera for `seconds`.
FanOut Watch(int viewers, double seconds) {
    zmractl::FrameHub hub;
    zmra::sim::SimCamera &camera = g_cameras->Selected();
    std::vector<std::thread> threads;
    // Sized before the threads start. Each thread touches only its own element and the sum is
    // taken after the joins, so no lock is needed.
    std::vector<uint64_t> counts(static_cast<size_t>(viewers));
    std::mutex seenLock;
    // Frame sequence to the distinct addresses its bytes were seen at. Viewers sharing one buffer
    // add the same address, so the set stays at size 1.
    std::map<uint64_t, std::set<const void *>> seen;
    std::atomic<bool> stop{false};
    const double cpuBefore = CpuSeconds();
    const auto started = Clock::now();
    for (int v = 0; v < viewers; ++v) {
        // v is captured by value because the loop goes on changing it. The references stay valid
        // because every thread is joined before Watch returns.
        threads.emplace_back([&, v] {
            zmractl::FrameStatus status;
            auto viewer = hub.Join("sim:1", [&] { return std::make_unique<SimulatedSource>(camera); }, {}, status);
            if (!viewer) return;
            while (!stop) {
                zmractl::Frame frame;
                zmractl::FrameStatus ended;
                // The timeout bounds the wait when no frame comes, so that the loop gets back to
                // testing stop.
                if (!viewer->Wait(frame, ended, std::chrono::milliseconds(200))) continue;
                ++counts[static_cast<size_t>(v)];
                std::lock_guard<std::mutex> guard(seenLock);
                seen[frame.sequence].insert(frame.jpeg.get());
            }
            hub.Leave("sim:1", viewer);
        });
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (std::thread &thread : threads) thread.join();
    const double wall = std::chrono::duration<double>(Clock::now() - started).count();
    FanOut result;
    uint64_t total = 0;
    for (uint64_t count : counts) total += count;
    // Taken after the joins, so the wind-down counts as wall time too: 360 frames in 3.0 s over 4
    // viewers are 30 fps each.
    result.fpsPerViewer = total / wall / viewers;
    result.cpuShare = (CpuSeconds() - cpuBefore) / wall;
    // Keeps the worst frame, not an average: a single frame delivered in two buffers makes the
    // result 2.
    for (const auto &entry : seen) result.buffersPerFrame = std::max(result.buffersPerFrame, entry.second.size());
    if (total == 0) std::fprintf(stderr, "no viewer got a frame\n"), std::exit(1);
    return result;
}

// Mean grey level of the decoded picture, 0 to 255, or -1 when it has no pixels. The header is
// read first because its size determines the buffer; pitch 0 means rows without padding.
double MeanOf(const std::vector<uint8_t> &jpeg) {
    tjhandle handle = tjInitDecompress();
    int width = 0, height = 0, sub = 0, space = 0;
    tjDecompressHeader3(handle, jpeg.data(), jpeg.size(), &width, &height, &sub, &space);
    std::vector<uint8_t> grey(static_cast<size_t>(width) * height);
    tjDecompress2(handle, jpeg.data(), jpeg.size(), grey.data(), width, 0, height, TJPF_GRAY, TJFLAG_FASTDCT);
    tjDestroy(handle);
    double sum = 0;
    for (uint8_t value : grey) sum += value;
    return grey.empty() ? -1 : sum / grey.size();
}

// Frames from a zMRAEAWB_SetExposureTime to the first frame whose mean
// luminance shows it, over `rounds` sets.
int WorstSetToVisible(int rounds) {
    zmra::sim::SimCamera &camera = g_cameras->Selected();
    auto capture = zmra::platform::MakeSimulatedCapture(camera);
    zmra::platform::CaptureOptions options;
    capture->Start(options);
    int worst = 0;
    for (int round = 0; round < rounds; ++round) {
        // Alternating values make each set after the first a real change; repeating one would
        // leave the mean where it was.
        const float ms = round % 2 == 0 ? 30.0f : 10.0f;
        zmra::platform::CapturedFrame frame;
        capture->Next(frame, 1000);
        const double before = MeanOf(*frame.jpeg);
        if (zMRAEAWB_SetExposureTime(0, ms) != 0) std::fprintf(stderr, "the set failed\n"), std::exit(1);
        for (int frames = 1; frames <= 10; ++frames) {
            capture->Next(frame, 1000);
            // The sign is dropped because rounds go both brighter and darker. A shift of 10 levels
            // or less does not count as visible.
            if (std::fabs(MeanOf(*frame.jpeg) - before) > 10) {
                worst = std::max(worst, frames);
                break;
            }
            // Reached on the tenth frame only if that one showed no change either. 99 marks this,
            // and later rounds cannot lower it, since they take the maximum with at most 10.
            if (frames == 10) worst = 99;
        }
    }
    capture->Stop();
    zMRAEAWB_SetExposureTime(0, 20.0f);
    return worst;
}

}  // namespace

int main(int argc, char **argv) {
    BenchCameras cameras;
    g_cameras = &cameras;
    benchmark::RegisterBenchmark("render/640x480", RenderScene)->Args({640, 480})->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("render/1280x720", RenderScene)->Args({1280, 720})->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("render+jpeg/640x480", RenderAndEncode)->Args({640, 480})->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    // Only the variable's presence counts: even a value of 0 selects the short run.
    const double seconds = std::getenv("ZMRA_BENCH_QUICK") ? 1.0 : 3.0;
    for (int viewers : {1, 4}) {
        const FanOut result = Watch(viewers, seconds);
        std::printf("viewers %d: %.1f fps each, %.1f %% of a core in all (%.1f %% a viewer); "
                    "%zu byte buffer(s) per frame across the viewers\n",
                    viewers, result.fpsPerViewer, result.cpuShare * 100, result.cpuShare * 100 / viewers,
                    result.buffersPerFrame);
        if (result.buffersPerFrame != 1) std::fprintf(stderr, "a frame was copied per viewer\n"), std::exit(1);
    }
    std::printf("set to visible: at most %d frame(s) after the set\n", WorstSetToVisible(10));
    return 0;
}
