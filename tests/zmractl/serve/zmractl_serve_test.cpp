// The control panel's parts that HTTP tests reach only in part: the host
// names a request may use, the token comparison, and the worker thread's
// answers for jobs that fail, take too long or find the queue full.
#include "serve/serve_security.h"
#include "serve/serve_api.h"
#include "serve/serve_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;
using zmractl::CameraContext;
using zmractl::CameraWorker;
using zmractl::HostNames;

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
    EXPECT_FALSE(hosts.AllowsOrigin("http://localhost"));
    EXPECT_FALSE(hosts.AllowsOrigin("https://localhost:8080"));
    EXPECT_FALSE(hosts.AllowsOrigin("http://evil.example:8080"));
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
    EXPECT_FALSE(zmractl::TokensEqual(token, token.substr(0, 63) + (token[63] == '0' ? "1" : "0")));
    EXPECT_FALSE(zmractl::TokensEqual("", ""));
}

// A worker whose library has no exports: the jobs here never call it.
// Each job's result as the panel answers it.
zmractl::Answer Answered(CameraWorker &worker, CameraWorker::Job job) {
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
    EXPECT_EQ(answer.body, (nlohmann::json{{"x", 1}, {"ok", true}}));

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
    worker.Post([&](CameraContext &) {
        running = true;
        while (!release) std::this_thread::sleep_for(5ms);
        return nlohmann::json::object();
    });
    while (!running) std::this_thread::sleep_for(1ms);
    const zmractl::Answer late = Answered(worker, [&](CameraContext &) {
        ++ran;
        return nlohmann::json::object();
    });
    EXPECT_EQ(late.status, 504);
    EXPECT_EQ(late.body["busy"], true);
    EXPECT_TRUE(worker.Snapshot().busy);
    release = true;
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
    ASSERT_TRUE(worker.Post(hold));
    while (!running) std::this_thread::sleep_for(1ms);  // it has left the queue
    int queued = 0;
    while (queued < 100 && worker.Post(hold)) ++queued;
    EXPECT_EQ(queued, 32);
    const zmractl::Answer refused = Answered(worker, [](CameraContext &) { return nlohmann::json{}; });
    EXPECT_EQ(refused.status, 503);
    release = true;
}

}  // namespace
