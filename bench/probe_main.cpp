// Counts for the cost table, one JSON line per export: what the export and
// its bare replay sent to the camera, whether it was the same, and how many
// heap allocations each made after its first call. Under callgrind it also
// dumps the instructions of a fixed number of calls of each, named
// "library <export>" and "bare <export>"; scripts/bench reads those dumps
// and keeps the instructions of the library's (or the replay's) own code.
#include "bench_cameras.h"
#include "export_cases.h"
#include "support/allocation_counter.h"

#include <valgrind/callgrind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using zmra::bench::BenchCameras;
using zmra::bench::ExportCase;
using zmra::sim::TrafficEvent;

struct Calls {
    int queryInterface = 0;
    int addRef = 0;
    int release = 0;
    int requests = 0;  // KsProperty, IKsPropertySet Get and Set
};

Calls Count(const BenchCameras &cameras) {
    Calls calls;
    for (const zmra::sim::SimCamera *camera : cameras.All()) {
        for (const TrafficEvent &event : camera->Log()) {
            switch (event.kind) {
            case TrafficEvent::Kind::QueryInterface: ++calls.queryInterface; break;
            case TrafficEvent::Kind::AddRef: ++calls.addRef; break;
            case TrafficEvent::Kind::Release: ++calls.release; break;
            default: ++calls.requests; break;
            }
        }
    }
    return calls;
}

// What went over the wire, in order: every request with its header and
// payload, and every interface asked for.
std::string Wire(const BenchCameras &cameras) {
    std::string wire;
    for (const zmra::sim::SimCamera *camera : cameras.All()) {
        for (const TrafficEvent &event : camera->Log()) {
            wire.append(reinterpret_cast<const char *>(&event.kind), sizeof event.kind);
            // A reference call's count depends on who else holds the camera.
            const bool referenceCall = event.kind == TrafficEvent::Kind::AddRef ||
                                       event.kind == TrafficEvent::Kind::Release;
            if (referenceCall) continue;
            wire.append(reinterpret_cast<const char *>(&event.iid), sizeof event.iid);
            wire.append(reinterpret_cast<const char *>(&event.set), sizeof event.set);
            for (ULONG word : {event.id, event.flags, event.nodeId, event.reserved,
                               event.headerLength, event.payloadLength, event.dataLength})
                wire.append(reinterpret_cast<const char *>(&word), sizeof word);
            wire.append(event.payload.begin(), event.payload.end());
        }
        wire.push_back('|');
    }
    return wire;
}

struct Side {
    int32_t result = 0;
    Calls calls;
    std::string wire;
    size_t allocations = 0;
};

template <class Call>
Side Measure(BenchCameras &cameras, Call call) {
    Side side;
    call();  // first call: lazy binding, the camera's first values, names sized
    cameras.SetLogging(true);
    cameras.ClearLogs();
    side.result = call();
    side.calls = Count(cameras);
    side.wire = Wire(cameras);
    cameras.SetLogging(false);
    cameras.ClearLogs();
    zmra::test::CountAllocations allocations;
    call();
    side.allocations = allocations.Count();
    return side;
}

template <class Call>
void Profile(const char *side, const char *name, int calls, Call call) {
    const std::string label = std::string(side) + " " + name;
    CALLGRIND_ZERO_STATS;
    for (int i = 0; i < calls; ++i) call();
    CALLGRIND_DUMP_STATS_AT(label.c_str());
}

void Print(const char *key, const Side &side) {
    std::printf("\"%s\": {\"result\": %d, \"queryInterface\": %d, \"addRef\": %d, "
                "\"release\": %d, \"requests\": %d, \"allocations\": %zu}",
                key, side.result, side.calls.queryInterface, side.calls.addRef, side.calls.release,
                side.calls.requests, side.allocations);
}

}  // namespace

int main(int argc, char **argv) {
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10;
    BenchCameras cameras;
    IBaseFilter *camera = &cameras.Selected();
    for (size_t i = 0; i < zmra::bench::kExportCaseCount; ++i) {
        const ExportCase &c = zmra::bench::kExportCases[i];
        const Side library = Measure(cameras, [&] { return c.library(); });
        const Side bare = Measure(cameras, [&] { return c.bare(camera); });
        Profile("library", c.name, calls, [&] { return c.library(); });
        Profile("bare", c.name, calls, [&] { return c.bare(camera); });
        std::printf("{\"export\": \"%s\", \"calls\": %d, \"expected\": %d, \"sameWire\": %s, ", c.name,
                    calls, c.expected, library.wire == bare.wire ? "true" : "false");
        Print("library", library);
        std::printf(", ");
        Print("bare", bare);
        std::printf("}\n");
    }
    zmra::bench::ReleaseBareTable();
    return 0;
}
