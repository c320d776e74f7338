// serve: the control panel, a page and a JSON API on a local web server.
#include "cli/command_registry.h"
#include "cli/option_checks.h"
#include "serve/serve_api.h"
#include "serve/serve_events.h"
#include "serve/serve_http.h"
#include "serve/serve_picture.h"
#include "serve/serve_security.h"
#include "serve/serve_worker.h"
#include "cli/session.h"
#include "host/sim_cameras.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <spawn.h>
#include <sys/wait.h>
extern char **environ;
#endif

namespace zmractl {
namespace {

constexpr char kLoopback[] = "127.0.0.1";
constexpr double kDefaultAnswerSeconds = 5.0;
constexpr double kLongestAnswerSeconds = 600.0;
// After Ctrl-C, how long the camera's thread may take to finish its job.
constexpr auto kLongestTeardown = std::chrono::milliseconds(900);

// Ctrl-C while serving. The first one asks the server to stop; the handler
// then hands the signal back to the system, so that a second one ends the
// process at once, however busy it is.
volatile std::sig_atomic_t stopAsked = 0;

extern "C" void OnServeInterrupt(int) {
    stopAsked = 1;
    std::signal(SIGINT, SIG_DFL);
}

class ServeInterrupt {
public:
    ServeInterrupt() {
        stopAsked = 0;
        previous_ = std::signal(SIGINT, OnServeInterrupt);
    }
    ~ServeInterrupt() { std::signal(SIGINT, previous_ == SIG_ERR ? SIG_DFL : previous_); }
    ServeInterrupt(const ServeInterrupt &) = delete;
    ServeInterrupt &operator=(const ServeInterrupt &) = delete;

    bool Asked() const { return stopAsked != 0; }

private:
    using Handler = void (*)(int);
    Handler previous_ = SIG_DFL;
};

// The user's browser, on the printed URL. A failure to start one is only
// worth a note: the URL is printed anyway.
void OpenBrowser(const std::string &url) {
#if defined(_WIN32)
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteA(nullptr, "open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (result <= 32) std::cerr << "zmractl: serve: could not open a browser\n";
#else
    // Run directly, never through a shell, so that nothing in the URL is
    // taken for a shell word.
    std::string program = "xdg-open";
    std::string argument = url;
    char *argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) {
        std::cerr << "zmractl: serve: could not start xdg-open to open a browser\n";
    }
#endif
}

// Runs `teardown` on a thread of its own; whether it ended within `limit`.
// One that does not is left running: the process is about to end.
bool EndsWithin(std::chrono::milliseconds limit, std::function<void()> teardown) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> ended = done->get_future();
    std::thread([done, teardown = std::move(teardown)] {
        teardown();
        done->set_value();
    }).detach();
    return ended.wait_for(limit) == std::future_status::ready;
}

// Ends the process at once, with what was printed flushed: a library call
// hangs, and waiting for it would keep the user waiting as long.
[[noreturn]] void LeaveNow() {
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::_Exit(0);
}

class ServeCommand final : public Command {
public:
    std::string Name() const override { return "serve"; }
    // The panel picks its camera itself, on the worker thread.
    bool NeedsCamera() const override { return false; }

    void Define(CLI::App &app) override {
        app.add_option("--port", port_, "The TCP port, 0 to 65535; 0 (default) takes a free one")
            ->check(CLI::Range(0, 65535))
            ->transform(DecimalOrHex());
        app.add_option("--bind", bind_,
                       "The address or name to listen on (127.0.0.1 by default); any other "
                       "lets other machines in");
        app.add_flag("--open", open_, "Open the page in the default browser");
        app.add_option("--timeout", answerSeconds_,
                       "Seconds a request waits for the camera before it is told it hangs "
                       "(5 by default)")
            ->check(FiniteBetween(0.1, kLongestAnswerSeconds));
        app.add_option("--sim", simCount_,
                       "Serve N simulated cameras (1 without N), as the global --sim does")
            ->expected(0, 1)
            ->check(CLI::Range(1, SimCameras::kMaxCount));
        app.add_option("-d,--device", device_, "The camera to show first (as the global --device)")
            ->type_name("CAMERA");
        app.add_option("--sensor-type", sensorType_, "The sensor model, 0 or 1 (as the global one)")
            ->check(CLI::Range(0, 1));
        simOption_ = app.get_option("--sim");
    }

    // The parser, and with it its options, is gone by the time Run runs.
    void Prepare(PrepareContext &) override { simGiven_ = simOption_->count() > 0; }

    void Run(Session &session) override {
        std::optional<SimCameras> ownSimCameras;
        SimCameras *sim = session.Sim();
        if (simGiven_) {
            if (sim != nullptr) throw BadInput("--sim is given twice (before and after serve)");
            ownSimCameras.emplace(simCount_.value_or(1));
            sim = &*ownSimCameras;
        }
        // The word is resolved to an identity once the worker has listed
        // the cameras.
        const Target &target = session.CurrentTarget();
        CameraRef selected{device_.value_or(target.device), sensorType_.value_or(target.sensorType), target.sensor};

        if (!IsLoopbackAddress(bind_)) {
            std::cerr << "zmractl: serve: warning: listening on " << bind_
                      << ", which other machines can reach; anyone who has the printed URL "
                         "can drive the camera\n";
        }
        const auto answerTime = std::chrono::milliseconds(static_cast<long long>(answerSeconds_ * 1000));
        auto worker = std::make_unique<CameraWorker>(session.Api(), sim, selected, answerTime);
        auto api = std::make_unique<PanelApi>(*worker, sim != nullptr);
        auto picture = std::make_unique<PictureApi>(*worker, sim);
        auto events = std::make_unique<PanelEvents>(*worker, sim);
        HttpOptions http{bind_, port_, MakeToken(), events.get()};
        ServeInterrupt interrupt;
        const HttpStop stop = ServeHttp(
            [&api](const ApiRequest &request) { return api->Handle(request); },
            [&picture](const ApiRequest &request) { return picture->Handle(request); }, http,
            [&](int port) {
                const std::string url = "http://" + HostNames(bind_, port).UrlHost() + ":" +
                                        std::to_string(port) + "/#token=" + http.token;
                session.Out().Result(
                    {{"command", Name()}, {"url", url}, {"port", port}, {"token", http.token}},
                    "zmractl serve: the control panel is at " + url +
                        "\nPress Ctrl-C to stop.");
                if (open_) OpenBrowser(url);
            },
            [&] {
                if (!interrupt.Asked()) return false;
                // Streams end now: they would keep the server's threads.
                picture->Shutdown();
                return true;
            });
        session.Out().Result({{"command", Name()}, {"stopped", true}}, "zmractl serve: stopped");
        // The server no longer listens; a camera that hangs must not keep
        // the process (and its camera) past the user's Ctrl-C.
        if (stop == HttpStop::RequestsStillRunning ||
            !EndsWithin(kLongestTeardown, [&events, &picture, &api, &worker] {
                events.reset();  // its thread posts to the worker
                picture.reset();
                api.reset();
                worker.reset();
            })) {
            std::cerr << "zmractl: serve: the camera was still busy; stopped without waiting for it\n";
            LeaveNow();
        }
    }

private:
    int port_ = 0;
    std::string bind_ = kLoopback;
    bool open_ = false;
    double answerSeconds_ = kDefaultAnswerSeconds;
    std::optional<int> simCount_;
    CLI::Option *simOption_ = nullptr;
    bool simGiven_ = false;
    std::optional<std::string> device_;
    std::optional<int32_t> sensorType_;
};

}  // namespace

void AddServeCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"serve", "Serve the control panel: a page and JSON API in the browser",
                        [] { return std::make_unique<ServeCommand>(); },
                        "Prints the page's URL, with a token that every API request must carry, "
                        "and serves until Ctrl-C. One thread makes every library call."});
}

}  // namespace zmractl
