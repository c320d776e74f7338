// From a plug to the profile applied, on a simulated camera: what keep
// adds to the camera's own writes. The test writes the simulated cameras'
// plug file (ZMRA_SIM_PLUGGED) as a plug would change the system's list;
// the kernel tells keep's monitor (inotify), keep lists the cameras again,
// reads the profile and writes it. The time reported is from the file's
// rename to keep's log entry, less the writes and read-backs themselves.
#include "host/device_monitor.h"
#include "host/library_loader.h"
#include "host/sim_cameras.h"
#include "service/camera_service.h"
#include "service/keeper.h"
#include "service/profile_store.h"

#include <benchmark/benchmark.h>
#include "platform/linux/com_runtime.h"
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace zmractl;
using Clock = std::chrono::steady_clock;

constexpr char kProfile[] =
    "{\"schema\": 1, \"settings\": {\"exposure\": 20, \"gain\": 2.5, \"gpio2\": 165, "
    "\"pu.brightness\": 42}}";

// keep on a thread of its own, with its own apartment, as zmractl runs it.
class RunningKeep {
public:
    RunningKeep() : folder_(fs::temp_directory_path() / ("zmra_plug_bench_" + std::to_string(getpid()))) {
        fs::remove_all(folder_);
        fs::create_directories(folder_ / "cameras" / IdentityFolderName("sim:1"));
        std::ofstream(folder_ / "cameras" / IdentityFolderName("sim:1") / "default.json") << kProfile;
        plugFile_ = (folder_ / "plugged").string();
        WritePlugged("1");
        setenv("ZMRA_SIM_PLUGGED", plugFile_.c_str(), 1);
        thread_ = std::thread([this] { Run(); });
        Await(KeepEntry::Action::Applied);
    }
    ~RunningKeep() {
        if (monitor_ != nullptr) monitor_->Stop();
        thread_.join();
        fs::remove_all(folder_);
    }

    // Written beside and renamed into place, as an editor or a script does.
    void WritePlugged(const char *text) {
        const std::string partial = plugFile_ + ".new";
        std::ofstream(partial) << text;
        std::rename(partial.c_str(), plugFile_.c_str());
    }

    KeepEntry Await(KeepEntry::Action action) {
        std::unique_lock<std::mutex> guard(lock_);
        ready_.wait(guard, [&] { return last_ && last_->action == action; });
        KeepEntry entry = *last_;
        last_.reset();
        return entry;
    }

private:
    void Run() {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        SimCameras sims(1);
        std::string error;
        std::unique_ptr<LoadedLibrary> library = LoadedLibrary::Load(ZMRA_LIBRARY_PATH, error);
        if (!library) {
            std::fprintf(stderr, "cannot load the library: %s\n", error.c_str());
            std::exit(1);
        }
        const ZmraApi api = BindApi(*library);
        CameraService service(api);
        const ProfileStore store(folder_ / "cameras");
        std::unique_ptr<DeviceMonitor> monitor = StartDeviceMonitor();
        Keeper keeper(service, store, [this](const KeepEntry &entry) {
            std::lock_guard<std::mutex> guard(lock_);
            last_ = entry;
            ready_.notify_all();
        });
        {
            std::lock_guard<std::mutex> guard(lock_);
            monitor_ = monitor.get();
        }
        KeepLoopOptions options;
        options.beforeListing = [&sims] { sims.SyncWithPluggedFile(); };
        RunKeeper(keeper, *monitor, options);
        monitor_ = nullptr;
        CoUninitialize();
    }

    fs::path folder_;
    std::string plugFile_;
    std::thread thread_;
    std::mutex lock_;
    std::condition_variable ready_;
    std::optional<KeepEntry> last_;
    DeviceMonitor *monitor_ = nullptr;
};

void PlugToApplied(benchmark::State &state) {
    RunningKeep keep;
    double writingSeconds = 0;
    for (auto _ : state) {
        keep.WritePlugged("");
        keep.Await(KeepEntry::Action::Gone);
        const Clock::time_point plugged = Clock::now();
        keep.WritePlugged("1");
        const KeepEntry applied = keep.Await(KeepEntry::Action::Applied);
        const auto total = Clock::now() - plugged;
        const double writing = std::chrono::duration<double>(applied.writing).count();
        writingSeconds += writing;
        state.SetIterationTime(std::chrono::duration<double>(total).count() - writing);
    }
    state.counters["writes_us"] = benchmark::Counter(writingSeconds * 1e6 / state.iterations());
}
BENCHMARK(PlugToApplied)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
