// The control panel's latency and throughput as a browser on this machine
// meets them: `zmractl --sim serve --port 0` in a process of its own, and
// clients on loopback that keep their connection alive and send one GET
// of one control after another, each waiting for its answer.
//
//   zmra_panel_load ZMRACTL LATENCY_REQUESTS REQUESTS_PER_CLIENT CLIENTS
//
// First one client alone: each request is timed, giving the median and the
// 99th percentile. Then CLIENTS threads, one connection each, send
// REQUESTS_PER_CLIENT requests each at once: the requests answered per
// second. Prints the rows with their targets. The times are reported,
// never checked; the counts are: every answer must be 200 and every
// request answered, or the run fails.
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char **environ;

namespace {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

// The one control read, as the page's plot reads it.
constexpr char kTarget[] = "/api/cameras/sim:1/value?name=gain";
constexpr char kTokenHeader[] = "X-Zmra-Token";
// Requests each connection sends before anything is measured: the
// server's threads and buffers are made by then.
constexpr int kWarmUp = 50;

constexpr double kMedianTargetMs = 0.5;
constexpr double kP99TargetMs = 2.0;
constexpr double kRateTarget = 10000;

// What zmractl serve prints first: its address, with the token after '#'.
const std::regex kUrlLine(R"(http://127\.0\.0\.1:(\d+)/#token=([0-9a-f]{64}))");

struct Served {
    pid_t pid = -1;
    unsigned short port = 0;
    std::string token;
};

// Starts the server with its standard output on a pipe and reads its
// first line; what it logs after that is not read (the server does not
// block on it: nothing else is printed for requests that succeed).
Served Serve(const std::string &zmractl) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words{zmractl, "--sim", "serve", "--port", "0"};
    std::vector<char *> argv;
    for (std::string &word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    Served served;
    const int failed = posix_spawn(&served.pid, zmractl.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        throw std::runtime_error("cannot start " + zmractl);
    }
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    // The pipe stays open, so that a later line never fails the server.
    std::smatch match;
    if (!std::regex_search(line, match, kUrlLine)) {
        kill(served.pid, SIGKILL);
        waitpid(served.pid, nullptr, 0);
        throw std::runtime_error("zmractl serve printed no address: " + line);
    }
    served.port = static_cast<unsigned short>(std::stoi(match[1]));
    served.token = match[2];
    return served;
}

void Stop(const Served &served) {
    kill(served.pid, SIGINT);  // as a user stops it
    waitpid(served.pid, nullptr, 0);
}

// One kept-alive connection that sends the same GET again and again.
class Client {
public:
    explicit Client(const Served &served) : socket_(io_) {
        socket_.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), served.port));
        socket_.set_option(tcp::no_delay(true));
        request_.method(http::verb::get);
        request_.target(kTarget);
        request_.version(11);
        request_.set(http::field::host, "127.0.0.1:" + std::to_string(served.port));
        request_.set(kTokenHeader, served.token);
        request_.keep_alive(true);
    }

    // One request and its whole answer; false unless it was a 200 that
    // leaves the connection open.
    bool Once() {
        http::write(socket_, request_);
        http::response<http::string_body> response;
        http::read(socket_, buffer_, response);
        return response.result() == http::status::ok && response.keep_alive();
    }

private:
    asio::io_context io_;
    tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    http::request<http::empty_body> request_;
};

struct Latency {
    double medianMs = 0;
    double p99Ms = 0;
    long answered = 0;
};

Latency MeasureLatency(const Served &served, int requests) {
    Client client(served);
    for (int i = 0; i < kWarmUp; ++i) client.Once();
    std::vector<double> ms;
    ms.reserve(static_cast<size_t>(requests));
    Latency latency;
    for (int i = 0; i < requests; ++i) {
        const auto start = Clock::now();
        const bool ok = client.Once();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        if (ok) ++latency.answered;
    }
    std::sort(ms.begin(), ms.end());
    latency.medianMs = ms[ms.size() / 2];
    latency.p99Ms = ms[std::min(ms.size() - 1, static_cast<size_t>(static_cast<double>(ms.size()) * 0.99))];
    return latency;
}

struct Throughput {
    double perSecond = 0;
    long answered = 0;
};

// Every client connects and warms up before the clock starts; the clock
// stops when the last one has its last answer.
Throughput MeasureThroughput(const Served &served, int perClient, int clients) {
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::atomic<long> answered{0};
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&] {
            long ok = 0;
            try {
                Client client(served);
                for (int i = 0; i < kWarmUp; ++i) client.Once();
                ++ready;
                while (!go) std::this_thread::yield();
                for (int i = 0; i < perClient; ++i) ok += client.Once() ? 1 : 0;
            } catch (const std::exception &failure) {
                // A connection the server closed: its requests go uncounted.
                std::fprintf(stderr, "panel load: a client failed: %s\n", failure.what());
                ++ready;
            }
            answered += ok;
        });
    }
    while (ready < clients) std::this_thread::yield();
    const auto start = Clock::now();
    go = true;
    for (std::thread &thread : threads) thread.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    Throughput throughput;
    throughput.answered = answered;
    throughput.perSecond = static_cast<double>(perClient) * clients / seconds;
    return throughput;
}

// A time's target holds, or is missed by so many times over.
std::string TimeVerdict(double measured, double target) {
    if (measured <= target) return "holds";
    char text[64];
    std::snprintf(text, sizeof text, "misses: %.1fx the target", measured / target);
    return text;
}

// A rate's target holds, or is missed, the run reaching so much of it.
std::string RateVerdict(double measured, double target) {
    if (measured >= target) return "holds";
    char text[64];
    std::snprintf(text, sizeof text, "misses: %.0f%% of the target", 100 * measured / target);
    return text;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s ZMRACTL LATENCY_REQUESTS REQUESTS_PER_CLIENT CLIENTS\n", argv[0]);
        return 2;
    }
    const int latencyRequests = std::atoi(argv[2]);
    const int perClient = std::atoi(argv[3]);
    const int clients = std::atoi(argv[4]);
    if (latencyRequests < 1 || perClient < 1 || clients < 1) {
        std::fprintf(stderr, "the counts must be positive\n");
        return 2;
    }
    Served served;
    Latency latency;
    Throughput throughput;
    try {
        served = Serve(argv[1]);
        latency = MeasureLatency(served, latencyRequests);
        throughput = MeasureThroughput(served, perClient, clients);
    } catch (const std::exception &failure) {
        if (served.pid > 0) Stop(served);
        std::fprintf(stderr, "panel load: %s\n", failure.what());
        return 1;
    }
    Stop(served);

    std::printf("zmractl --sim serve, GET %s on kept-alive loopback connections:\n", kTarget);
    std::printf("| measure | this run | target | |\n|---|---|---|---|\n");
    std::printf("| median, 1 client (%d requests) | %.3f ms | %.1f ms | %s |\n", latencyRequests,
                latency.medianMs, kMedianTargetMs,
                TimeVerdict(latency.medianMs, kMedianTargetMs).c_str());
    std::printf("| p99, 1 client | %.3f ms | %.1f ms | %s |\n", latency.p99Ms, kP99TargetMs,
                TimeVerdict(latency.p99Ms, kP99TargetMs).c_str());
    std::printf("| requests/s, %d clients (%d requests each) | %.0f | at least %.0f | %s |\n", clients, perClient,
                throughput.perSecond, kRateTarget,
                RateVerdict(throughput.perSecond, kRateTarget).c_str());
    const long wanted = static_cast<long>(latencyRequests) + static_cast<long>(perClient) * clients;
    const long answered = latency.answered + throughput.answered;
    if (answered != wanted) {
        std::printf("count off: %ld of %ld requests answered 200\n", answered, wanted);
        return 1;
    }
    return 0;
}
