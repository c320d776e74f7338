// Wall time of every export that talks to a camera and of its bare replay,
// on simulated cameras that keep no log; and the scaling check: the cost
// of GetAccMeterValue after 1, 10^3, 10^5 and 10^6 calls.
#include "bench_cameras.h"
#include "export_cases.h"
#include "zMRAEAWBCtrl.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

using zmra::bench::BenchCameras;
using zmra::bench::ExportCase;

BenchCameras *g_cameras = nullptr;

void Library(benchmark::State &state, const ExportCase *c) {
    for (auto _ : state) benchmark::DoNotOptimize(c->library());
}

void Bare(benchmark::State &state, const ExportCase *c) {
    IBaseFilter *camera = &g_cameras->Selected();
    for (auto _ : state) benchmark::DoNotOptimize(c->bare(camera));
}

// Each run first brings the camera up to `range(0)` calls made, then times
// a fixed number more; the runs go in increasing order, so a camera whose
// costs grew with its age would show it here.
constexpr int64_t kScalingIterations = 2000;
int64_t g_accCalls = 0;

void AccelerometerAfter(benchmark::State &state) {
    int32_t a, b, c;
    for (; g_accCalls < state.range(0); ++g_accCalls) zMRAEAWB_GetAccMeterValue(&a, &b, &c);
    for (auto _ : state) benchmark::DoNotOptimize(zMRAEAWB_GetAccMeterValue(&a, &b, &c));
    g_accCalls += state.iterations();
}

}  // namespace

int main(int argc, char **argv) {
    BenchCameras cameras;
    g_cameras = &cameras;
    // ZMRA_BENCH_SCALE_MAX caps the largest age, for a quick run.
    int64_t largest = 1000000;
    if (const char *cap = std::getenv("ZMRA_BENCH_SCALE_MAX")) largest = std::atoll(cap);
    auto *scaling = benchmark::RegisterBenchmark("scaling/GetAccMeterValue", AccelerometerAfter);
    for (int64_t after : {int64_t{1}, int64_t{1000}, int64_t{100000}, int64_t{1000000}})
        if (after <= largest) scaling->Arg(after);
    scaling->Iterations(kScalingIterations)->ArgName("after");

    for (size_t i = 0; i < zmra::bench::kExportCaseCount; ++i) {
        const ExportCase *c = &zmra::bench::kExportCases[i];
        benchmark::RegisterBenchmark((std::string("library/") + c->name).c_str(), Library, c);
        benchmark::RegisterBenchmark((std::string("bare/") + c->name).c_str(), Bare, c);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zmra::bench::ReleaseBareTable();
    return 0;
}
