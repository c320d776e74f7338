// The control panel's parts that HTTP tests reach only in part: the host
// names a request may use, the token comparison, and the worker thread's
// answers for jobs that fail, take too long or find the queue full.
#include "serve/serve_security.h"
#include "host/library_loader.h"
#include "host/sim_cameras.h"
#include "serve/serve_api.h"
#include "serve/serve_events.h"
#include "serve/serve_picture.h"
#include "sim_camera.h"
#include "serve/serve_worker.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zmractl::CameraContext;
using zmractl::CameraWorker;
using zmractl::HostNames;

// Covers three layers: plain checks of host names, origins and tokens; a CameraWorker given jobs
// that need no camera; and a PanelApi over three simulated cameras and the loaded library. Several
// worker tests park a first job on the worker's thread until `release` is set, which fixes what
// waits behind it. In the panel tests a request passes through PanelApi, the worker and the
// library to a SimCamera, whose log and registers show which camera was reached. Requests name
// cameras by identity, counted from 1, while `sims_` counts from 0, so sim:2 is Camera(1).
struct HostCase {
    const char *bind;
    const char *host;
    bool allowed;
};

void PrintTo(const HostCase &c, std::ostream *os) {
    *os << "bound to " << c.bind << ", Host '" << c.host << "'";
}

class HostNamesTest : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNamesTest, AllowsOnlyItsOwnNamesAndPort) {
    const HostCase &c = GetParam();
    EXPECT_EQ(HostNames(c.bind, 8080).AllowsHost(c.host), c.allowed) << c.bind << " " << c.host;
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, HostNamesTest,
    ::testing::Values(HostCase{"127.0.0.1", "127.0.0.1:8080", true},
                      HostCase{"127.0.0.1", "localhost", true},
                      HostCase{"127.0.0.1", "[::1]:8080", true},
                      HostCase{"127.0.0.1", "127.0.0.1:8081", false},
                      HostCase{"127.0.0.1", "127.0.0.1:", false},
                      HostCase{"127.0.0.1", "127.0.0.1:80x", false},
                      HostCase{"127.0.0.1", "[::1", false},
                      HostCase{"127.0.0.1", "[::1]x", false},
                      HostCase{"127.0.0.1", "evil.example:8080", false},
                      HostCase{"127.0.0.1", "127.0.0.1.evil.example", false},
                      HostCase{"127.0.0.1", "", false},
                      HostCase{"cam-box.lan", "CAM-BOX.lan:8080", true},
                      HostCase{"cam-box.lan", "other.lan:8080", false},
                      HostCase{"::1", "[::1]:8080", true},
                      HostCase{"[fe80::1]", "[FE80::1]:8080", true}),
    [](const ::testing::TestParamInfo<HostCase> &info) {
        // GoogleTest allows only letters, digits and underscores in these names and wants each one
        // unique. The first row becomes Allows_127_0_0_1_8080_0; the index keeps the two rows with
        // Host "[::1]:8080" apart.
        std::string name = std::string(info.param.allowed ? "Allows_" : "Refuses_") +
                           (*info.param.host ? info.param.host : "nothing");
        for (char &c : name) {
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name + "_" + std::to_string(info.index);
    });

TEST(HostNamesTest, OriginsMustNameThisServer) {
    const HostNames hosts("127.0.0.1", 8080);
    EXPECT_TRUE(hosts.AllowsOrigin("http://127.0.0.1:8080"));
    EXPECT_TRUE(hosts.AllowsOrigin("http://localhost:8080"));
    // An origin without a port means port 80, which is a different server. As a Host header a bare
    // "localhost" is accepted.
    EXPECT_FALSE(hosts.AllowsOrigin("http://localhost"));
    EXPECT_FALSE(hosts.AllowsOrigin("https://localhost:8080"));
    EXPECT_FALSE(hosts.AllowsOrigin("http://evil.example:8080"));
    // Browsers send the word null for a page with no origin of its own, such as a sandboxed frame.
    EXPECT_FALSE(hosts.AllowsOrigin("null"));
    EXPECT_EQ(HostNames("::1", 1).UrlHost(), "[::1]");
}

TEST(TokenTest, IsFreshRandomHexAndComparedWhole) {
    const std::string token = zmractl::MakeToken();
    EXPECT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(token, zmractl::MakeToken());
    EXPECT_TRUE(zmractl::TokensEqual(token, token));
    EXPECT_FALSE(zmractl::TokensEqual(token, token.substr(0, 63)));
    // Only the last digit differs, and it is picked so that it always does: a '0' becomes '1',
    // anything else becomes '0'. A comparison that left out the end would pass this pair.
    EXPECT_FALSE(zmractl::TokensEqual(token, token.substr(0, 63) + (token[63] == '0' ? "1" : "0")));
    // Two empty tokens do not match, so a token that was never set cannot be met by an empty one.
    EXPECT_FALSE(zmractl::TokensEqual("", ""));
}

// A worker whose library has no exports: the jobs here never call it.
// Each job's result as the panel answers it.
zmractl::Answer Answered(CameraWorker &worker, CameraWorker::Job job) {
    // Run blocks the calling thread until the job has ended or the worker's answer time is over,
    // and AnswerOf turns either outcome, or a thrown failure, into a status and body.
    return zmractl::AnswerOf(worker.Run(std::move(job)), worker.AnswerTime());
}

class WorkerTest : public ::testing::Test {
protected:
    zmractl::ZmraApi api_;
};

TEST_F(WorkerTest, AnswersWithTheJobsResultOrItsFailure) {
    CameraWorker worker(api_, nullptr, {}, 2s);
    zmractl::Answer answer = Answered(worker, [](CameraContext &) { return nlohmann::json{{"x", 1}}; });
    EXPECT_EQ(answer.status, 200);
    // The job returned only `x`; `ok` is added on the way out.
    EXPECT_EQ(answer.body, (nlohmann::json{{"x", 1}, {"ok", true}}));

    // What a job throws decides the status: a camera failure gives 502 and passes its code on, bad
    // input gives 400, and a function the library lacks gives 501 with its name.
    answer = Answered(worker, [](CameraContext &) -> nlohmann::json {
        throw zmractl::Failure(zmractl::ExitStatus::CameraFailure, "gain: register read failed (-21)", -21);
    });
    EXPECT_EQ(answer.status, 502);
    EXPECT_EQ(answer.body["code"], -21);
    EXPECT_EQ(answer.body["code_words"], "register read failed");

    answer = Answered(worker, [](CameraContext &) -> nlohmann::json { throw zmractl::BadInput("no"); });
    EXPECT_EQ(answer.status, 400);
    EXPECT_EQ(answer.body["error"], "no");

    // A missing export: the job asks the camera service for it.
    answer = Answered(worker, [](CameraContext &context) -> nlohmann::json {
        // Throws because `api_` has nothing bound, so the return after it only satisfies the
        // lambda's type.
        context.Service().Rescan();
        return {};
    });
    EXPECT_EQ(answer.status, 501);
    EXPECT_EQ(answer.body["error"], "the library does not export zMRAEAWB_EnumDevice");
}

TEST_F(WorkerTest, ASlowCameraIsReportedAndWhatWaitedBehindItIsDropped) {
    CameraWorker worker(api_, nullptr, {}, 100ms);
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    std::atomic<int> ran{0};
    // Post does not wait for the job, unlike Run, so the test can go on while this one occupies
    // the worker's only thread.
    worker.Post([&](CameraContext &) {
        running = true;
        while (!release) std::this_thread::sleep_for(5ms);
        return nlohmann::json::object();
    });
    while (!running) std::this_thread::sleep_for(1ms);
    // Queued behind the job that holds the thread, this one gets no turn within the 100 ms and is
    // given up with 504.
    const zmractl::Answer late = Answered(worker, [&](CameraContext &) {
        ++ran;
        return nlohmann::json::object();
    });
    EXPECT_EQ(late.status, 504);
    EXPECT_EQ(late.body["busy"], true);
    EXPECT_TRUE(worker.Snapshot().busy);
    release = true;
    // Once `release` is set the first job ends within about 5 ms, well inside the answer time. Had
    // the abandoned job still run, it would have come before this one and `ran` would be 1.
    const zmractl::Answer next = Answered(worker, [&](CameraContext &) {
        return nlohmann::json{{"ran", ran.load()}};
    });
    EXPECT_EQ(next.status, 200);
    EXPECT_EQ(next.body["ran"], 0);  // the abandoned job never reached the camera
    EXPECT_FALSE(worker.Snapshot().busy);
}

TEST_F(WorkerTest, AFullQueueIsRefusedAtOnce) {
    CameraWorker worker(api_, nullptr, {}, 50ms);
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    auto hold = [&](CameraContext &) {
        running = true;
        while (!release) std::this_thread::sleep_for(5ms);
        return nlohmann::json::object();
    };
    // This job has to be running before the count starts, because only waiting jobs fill the
    // queue.
    ASSERT_TRUE(worker.Post(hold));
    while (!running) std::this_thread::sleep_for(1ms);  // it has left the queue
    // The limit of 100 ends the loop should Post never refuse. 32 jobs fit in the queue besides
    // the one that runs.
    int queued = 0;
    while (queued < 100 && worker.Post(hold)) ++queued;
    EXPECT_EQ(queued, 32);
    const zmractl::Answer refused = Answered(worker, [](CameraContext &) { return nlohmann::json{}; });
    // 503 tells a full queue apart from the 504 of a job that was queued and not answered in time.
    EXPECT_EQ(refused.status, 503);
    release = true;
}

TEST_F(WorkerTest, AWriteThatWaitsIsDroppedForANewerOneOfTheSameControl) {
    // The answer time is long so that no write here ends by running out of time while the test
    // sets up the queue.
    CameraWorker worker(api_, nullptr, {}, 5s);
    std::atomic<bool> release{false};
    std::atomic<bool> running{false};
    worker.Post([&](CameraContext &) {
        running = true;
        while (!release) std::this_thread::sleep_for(1ms);
        return nlohmann::json::object();
    });
    while (!running) std::this_thread::sleep_for(1ms);
    std::vector<int> applied;
    std::mutex appliedLock;
    // RunWrite blocks until its write is done or dropped, so each call gets a thread of its own.
    // `key` and `value` are copied because the parameters are gone once this lambda returns, while
    // the thread still uses them.
    auto write = [&](const std::string &key, int value) {
        return std::async(std::launch::async, [&, key, value] {
            return zmractl::AnswerOf(worker.RunWrite(key, [&, value](CameraContext &) {
                                         std::lock_guard<std::mutex> lock(appliedLock);
                                         applied.push_back(value);
                                         return nlohmann::json{{"value", value}};
                                     }),
                                     worker.AnswerTime());
        });
    };
    // One after another, each queued before the next: gain 1 and 2 wait behind
    // the job that runs, and 3 replaces 2; the other control keeps its write.
    auto first = write("sim:1/0/gain", 1);
    while (worker.Writes()["sim:1/0/gain"].mostWaiting < 1) std::this_thread::sleep_for(1ms);
    // The superseded count rises while the first job still holds the thread, so a write is dropped
    // when the newer one is queued, not when its turn comes.
    auto second = write("sim:1/0/gain", 2);
    while (worker.Writes()["sim:1/0/gain"].superseded < 1) std::this_thread::sleep_for(1ms);
    auto other = write("sim:1/0/exposure", 7);
    while (worker.Writes()["sim:1/0/exposure"].mostWaiting < 1) std::this_thread::sleep_for(1ms);
    auto third = write("sim:1/0/gain", 3);
    while (worker.Writes()["sim:1/0/gain"].superseded < 2) std::this_thread::sleep_for(1ms);
    release = true;
    const zmractl::Answer dropped = first.get();
    // Being replaced is no error for the caller: the status stays 200 and `superseded` says that
    // the value was not applied.
    EXPECT_EQ(dropped.status, 200);
    EXPECT_EQ(dropped.body, (nlohmann::json{{"ok", true}, {"superseded", true}}));
    EXPECT_EQ(second.get().body["superseded"], true);
    EXPECT_EQ(third.get().body["value"], 3);
    EXPECT_EQ(other.get().body["value"], 7);
    // A newer write joins the end of the queue instead of taking the old one's place. The queue
    // goes from 1 to 2, then to 2 and 7, then to 7 and 3, so exposure is applied before gain.
    EXPECT_EQ(applied, (std::vector<int>{7, 3}));
    const auto writes = worker.Writes();
    EXPECT_EQ(writes.at("sim:1/0/gain").ran, 1);
    EXPECT_EQ(writes.at("sim:1/0/gain").superseded, 2);
    // Three gain writes were made, yet no more than one of them was waiting at a time.
    EXPECT_EQ(writes.at("sim:1/0/gain").mostWaiting, 1u);
    EXPECT_EQ(writes.at("sim:1/0/exposure").ran, 1);
}

// ---- The panel's API with three simulated cameras, in this process ----

class PanelTest : public ::testing::Test {
protected:
    // The cameras come first so that they exist when the library lists the devices. Logging is
    // switched on for each because Requests counts from the log.
    void SetUp() override {
        sims_ = std::make_unique<zmractl::SimCameras>(3);
        for (int i = 0; i < 3; ++i) sims_->Camera(i).SetLogging(true);
        std::string error;
        library_ = zmractl::LoadedLibrary::Load(ZMRA_LIBRARY_PATH, error);
        // Has to stop the setup on failure, since the next line dereferences the library.
        ASSERT_TRUE(library_) << error;
        api_ = zmractl::BindApi(*library_);
        worker_ = std::make_unique<CameraWorker>(api_, sims_.get(), zmractl::CameraRef{"0", 0, 0}, 5s);
        panel_ = std::make_unique<zmractl::PanelApi>(*worker_, true);
    }
    void TearDown() override {
        // The library lets go of the cameras before they are unregistered.
        panel_.reset();
        // The worker goes before the library because its jobs call functions bound from it.
        worker_.reset();
        library_.reset();
        // Every reference the library and the pictures took came back.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(sims_->Camera(i).RefCount(), 1u) << "camera " << i;
        sims_.reset();
    }

    zmractl::Answer Call(const std::string &method, const std::string &path, const nlohmann::json &body = {}) {
        // A null body is sent as empty text, because dump would turn it into the word null.
        return panel_->Handle({method, path, {}, body.is_null() ? std::string() : body.dump()});
    }
    std::vector<std::string> Listed() {
        std::vector<std::string> identities;
        const zmractl::Answer state = Call("GET", "/api/state");
        for (const nlohmann::json &camera : state.body.at("cameras"))
            identities.push_back(camera.at("identity"));
        return identities;
    }
    // Counts property requests only; other kinds of events in the log do not show that a camera
    // was driven. Logs are cleared just before the request under test, so earlier traffic does not
    // count.
    size_t Requests(int index) {
        const auto &log = sims_->Camera(index).Log();
        return static_cast<size_t>(std::count_if(log.begin(), log.end(), [](const zmra::sim::TrafficEvent &event) {
            return event.kind == zmra::sim::TrafficEvent::Kind::KsProperty;
        }));
    }
    void ClearLogs() {
        for (int i = 0; i < 3; ++i) sims_->Camera(i).ClearLog();
    }

    std::unique_ptr<zmractl::SimCameras> sims_;
    std::unique_ptr<zmractl::LoadedLibrary> library_;
    zmractl::ZmraApi api_;
    std::unique_ptr<CameraWorker> worker_;
    std::unique_ptr<zmractl::PanelApi> panel_;
};

TEST_F(PanelTest, ACameraUnpluggedBetweenListAndSetIsGoneAndNoOtherIsDriven) {
    ASSERT_EQ(Listed(), (std::vector<std::string>{"sim:1", "sim:2", "sim:3"}));
    ClearLogs();
    sims_->Unplug(1);
    // Camera(1) is already out, but the panel was last told of three cameras. The request must end
    // in 410 with no property request to any of them, including the one that moved up to its
    // place.
    const zmractl::Answer answer = Call("POST", "/api/cameras/sim:2/controls/exposure", {{"value", 10}});
    EXPECT_EQ(answer.status, 410);
    EXPECT_EQ(answer.body.at("gone"), true);
    EXPECT_EQ(answer.body.at("error").get<std::string>().rfind("camera gone: sim:2", 0), 0u) << answer.body;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Requests(i), 0u) << "camera " << i;
}

// The replug moves sim:1 from first to last in the listing. A selection kept as index 0 would now
// mean sim:2.
TEST_F(PanelTest, ARescanThatReordersTheCamerasKeepsTheSelectionByIdentity) {
    ASSERT_EQ(Call("POST", "/api/select", {{"device", "sim:1"}}).status, 200);
    // Unplugged and plugged in again: listed last now.
    sims_->Unplug(0);
    sims_->Replug(0);
    ASSERT_EQ(Call("POST", "/api/rescan").status, 200);
    EXPECT_EQ(Listed(), (std::vector<std::string>{"sim:2", "sim:3", "sim:1"}));
    const nlohmann::json state = Call("GET", "/api/state").body;
    EXPECT_EQ(state.at("selected").at("device"), "sim:1");
    EXPECT_EQ(state.at("selected_gone"), false);

    ClearLogs();
    const zmractl::Answer set = Call("POST", "/api/cameras/sim:1/controls/exposure", {{"value", 10}});
    ASSERT_EQ(set.status, 200) << set.body;
    // Replugging changes the system's listing but not the numbering in `sims_`, so sim:1 is still
    // Camera(0).
    EXPECT_GT(Requests(0), 0u) << "the camera that was picked";
    EXPECT_EQ(Requests(1), 0u);
    EXPECT_EQ(Requests(2), 0u);
    EXPECT_EQ(sims_->Camera(0).SensorRegister(0, 0x60, 0x01), 240);  // 10 ms: 240 lines
}

TEST_F(PanelTest, ACameraReorderedBehindTheServersBackIsFoundByIdentity) {
    // No rescan: the service sees the system's listing change before the
    // set and enumerates again, so index 0 is no longer sim:1's.
    sims_->Unplug(0);
    sims_->Replug(0);
    ClearLogs();
    // The order is now sim:2, sim:3, sim:1. A set sent to the old index 0 would reach sim:2 and
    // show up in Requests(1).
    ASSERT_EQ(Call("POST", "/api/cameras/sim:1/controls/exposure", {{"value", 10}}).status, 200);
    EXPECT_EQ(sims_->Camera(0).SensorRegister(0, 0x60, 0x01), 240);
    EXPECT_GT(Requests(0), 0u);
    EXPECT_EQ(Requests(1), 0u);
    EXPECT_EQ(Requests(2), 0u);
}

TEST_F(PanelTest, ACameraPluggedInAgainAfterARescanWithoutItIsNotGone) {
    // The last enumeration was taken while the camera was out: the system's
    // listing, not that one, says whether it is there now.
    sims_->Unplug(0);
    ASSERT_EQ(Call("POST", "/api/rescan").status, 200);
    ASSERT_EQ(Listed(), (std::vector<std::string>{"sim:2", "sim:3"}));
    sims_->Replug(0);
    ClearLogs();
    const zmractl::Answer set = Call("POST", "/api/cameras/sim:1/controls/exposure", {{"value", 10}});
    // An answer taken from the list read by the last rescan, which has only sim:2 and sim:3, would
    // be 410 here.
    ASSERT_EQ(set.status, 200) << set.body;
    EXPECT_EQ(sims_->Camera(0).SensorRegister(0, 0x60, 0x01), 240);
    EXPECT_GT(Requests(0), 0u);
    EXPECT_EQ(Requests(1), 0u);
    EXPECT_EQ(Requests(2), 0u);
}

// A camera unplugged and plugged in again, round after round, while two
// viewers open its picture and the event stream watches it: the picture's
// threads hold the camera while the worker calls it through the library and
// rescans. The camera must come through it (no reference lost, none left).
TEST_F(PanelTest, ReplugsWhileThePictureAndTheEventStreamAreOpen) {
    // Both are locals of the test, so they have let go of their cameras before TearDown checks
    // that each reference count is back to 1.
    zmractl::PictureApi picture(*worker_, sims_.get());
    zmractl::PanelEvents events(*worker_, sims_.get());
    const auto subscription = events.Subscribe({"GET", "/api/events", {{"camera", "sim:1"}}, ""});
    std::atomic<bool> done{false};
    std::atomic<int> frames{0};
    std::vector<std::thread> viewers;
    for (int v = 0; v < 2; ++v) {
        viewers.emplace_back([&] {
            while (!done) {
                const std::optional<zmractl::MediaAnswer> answer =
                    picture.Handle({"GET", "/api/cameras/sim:1/stream", {{"fps", "30"}}, ""});
                // A failed ASSERT inside this lambda returns from the lambda only, which ends this
                // viewer and not the test.
                ASSERT_TRUE(answer);
                if (!answer->stream) {
                    // Gone for now: asked again shortly, as a page does,
                    // without starving the worker and the rounds.
                    std::this_thread::sleep_for(2ms);
                    continue;
                }
                zmractl::StreamPart part;
                // At most three parts are taken before the stream is dropped and opened again.
                // Streams are thus opened and closed all through the rounds, and `done` is looked
                // at often.
                for (int n = 0; n < 3 && answer->stream->Next(part); ++n)
                    if (part.body) ++frames;
            }
        });
    }
    for (int round = 0; round < 15; ++round) {
        ASSERT_EQ(Call("POST", "/api/sim/unplug", {{"camera", "sim:1"}}).status, 200);
        // The unplug must show in the very next request, and the replug in the one after it,
        // although the viewers may still hold the camera.
        EXPECT_EQ(Call("GET", "/api/cameras/sim:1/controls").status, 410);
        ASSERT_EQ(Call("POST", "/api/sim/replug", {{"camera", "sim:1"}}).status, 200);
        const zmractl::Answer back = Call("GET", "/api/cameras/sim:1/controls");
        EXPECT_EQ(back.status, 200) << "round " << round << ": " << back.body.value("error", "");
        // Takes what the event stream has ready without waiting, so the rounds are not slowed
        // down.
        subscription->Next(0ms);
    }
    done = true;
    // The threads use `picture`, `done` and `frames` by reference, so they must end before these
    // go, and before the viewers are counted below.
    for (std::thread &viewer : viewers) viewer.join();
    // Without at least one frame the rounds would have run with no open picture and shown nothing.
    EXPECT_GT(frames.load(), 0);
    // Each viewer's stream ended with its `answer`, so after the join none may still be counted.
    EXPECT_EQ(picture.Handle({"GET", "/api/picture", {}, ""})->json->body.at("cameras").at("sim:1").at("viewers"), 0);
}

}  // namespace
