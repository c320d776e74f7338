#include "serve/serve_http.h"

#include "service/failure.h"

#if defined(ZMRACTL_HTTP_SERVER)

#include "serve/serve_assets.h"
#include "serve/serve_security.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace zmractl {
namespace {

// Enough for a browser's few kept-alive connections, a script or two, and
// requests that wait for the camera.
constexpr size_t kHandlerThreads = 16;
constexpr auto kPollStop = std::chrono::milliseconds(50);
constexpr auto kPollStart = std::chrono::milliseconds(1);
constexpr time_t kSocketTimeoutSeconds = 10;
// An idle event stream sends a comment this often, and so learns when its
// page has gone.
constexpr auto kEventKeepAlive = std::chrono::seconds(5);

void SendJson(httplib::Response &response, const Answer &answer) {
    response.status = answer.status;
    response.set_content(answer.body.dump(), "application/json; charset=utf-8");
}

void Refuse(httplib::Response &response, int status, const std::string &message) {
    SendJson(response, ErrorAnswer(status, message));
}

// Headers every answer carries: the page runs only its own script, in no
// other site's frame, and nothing is cached or sent on as a referrer. No
// Access-Control-* header is ever sent: other origins get no access.
httplib::Headers SafetyHeaders() {
    return {
        {"Content-Security-Policy",
         "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
         "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'"},
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "no-referrer"},
        {"Cache-Control", "no-store"},
    };
}

std::string DefaultMessage(int status) {
    switch (status) {
        case 400: return "malformed request";
        case 404: return "not found";
        case 405: return "method not allowed";
        case 413: return "the body is larger than " + std::to_string(PanelApi::kLargestBody) +
                         " bytes";
        case 414: return "the request line is too long";
        default: return "the request failed (" + std::to_string(status) + ")";
    }
}

class Guard {
public:
    Guard(const HostNames &hosts, const std::string &token) : hosts_(hosts), token_(token) {}

    // Refuses, before any handler runs, what does not come from the page.
    httplib::Server::HandlerResponse Check(const httplib::Request &request,
                                           httplib::Response &response) const {
        using Result = httplib::Server::HandlerResponse;
        // Against DNS rebinding: a page of another site that resolves its
        // own name to this machine still names its own host.
        if (!request.has_header("Host") || !hosts_.AllowsHost(request.get_header_value("Host"))) {
            Refuse(response, 421, "this server does not answer for host '" +
                                      request.get_header_value("Host") + "'");
            return Result::Handled;
        }
        if (request.has_header("Origin") && !hosts_.AllowsOrigin(request.get_header_value("Origin"))) {
            Refuse(response, 403, "requests from other sites are refused");
            return Result::Handled;
        }
        if (request.path.rfind("/api/", 0) == 0 &&
            !TokensEqual(token_, request.get_header_value(kTokenHeader))) {
            Refuse(response, 403,
                   std::string("the ") + kTokenHeader +
                       " header must carry the token of the URL that zmractl serve printed");
            return Result::Handled;
        }
        return Result::Unhandled;
    }

private:
    HostNames hosts_;
    std::string token_;
};

// The port is this server's alone: no SO_REUSEPORT, which would let
// another program listen on it too and take some of the connections.
void ListenOnlyAlone(socket_t socket) {
#if defined(_WIN32)
    const BOOL on = TRUE;
    setsockopt(socket, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&on),
               sizeof on);
#else
    // Restarting right after a stop still works while old connections wait
    // out their TIME_WAIT.
    const int on = 1;
    setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
}

ApiRequest ToApiRequest(const httplib::Request &request) {
    ApiRequest api{request.method, request.path, {}, request.body};
    for (const auto &param : request.params) api.query[param.first] = param.second;
    return api;
}

}  // namespace

bool HttpServerBuiltIn() {
    return true;
}

void ServeHttp(PanelApi &api, const HttpOptions &options,
               const std::function<void(int port)> &listening,
               const std::function<bool()> &stopRequested) {
    httplib::Server server;
    server.new_task_queue = [] { return new httplib::ThreadPool(kHandlerThreads); };
    server.set_payload_max_length(PanelApi::kLargestBody);
    server.set_read_timeout(kSocketTimeoutSeconds, 0);
    server.set_write_timeout(kSocketTimeoutSeconds, 0);
    server.set_default_headers(SafetyHeaders());
    server.set_socket_options(ListenOnlyAlone);

    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        if (response.body.empty()) Refuse(response, response.status, DefaultMessage(response.status));
    });
    server.set_exception_handler(
        [](const httplib::Request &, httplib::Response &response, std::exception_ptr) {
            Refuse(response, 500, "unexpected failure in the server");
        });

    auto serveFile = [](const httplib::Request &request, httplib::Response &response) {
        const WebAsset *asset = FindWebAsset(request.path);
        if (asset == nullptr) {
            Refuse(response, 404, "no such file: " + request.path);
            return;
        }
        response.set_content(reinterpret_cast<const char *>(asset->data), asset->size, asset->type);
    };
    auto serveApi = [&api](const httplib::Request &request, httplib::Response &response) {
        SendJson(response, api.Handle(ToApiRequest(request)));
    };
    // The event stream: one chunk per batch of events, a comment when idle.
    PanelEvents *events = options.events;
    auto serveEvents = [events, &serveApi](const httplib::Request &request, httplib::Response &response) {
        if (events == nullptr) return serveApi(request, response);
        std::shared_ptr<EventSubscription> subscription;
        try {
            subscription = events->Subscribe(ToApiRequest(request));
        } catch (const Failure &failure) {
            SendJson(response, FailureAnswer(failure));
            return;
        }
        // Exactly "text/event-stream" (UTF-8 by definition): the one text
        // type the server never compresses, which would hold events back.
        response.set_chunked_content_provider(
            "text/event-stream", [subscription](size_t, httplib::DataSink &sink) {
                const std::optional<std::string> text = subscription->Next(kEventKeepAlive);
                if (!text) {
                    sink.done();
                    return true;
                }
                return sink.write(text->data(), text->size());
            });
    };
    server.Get("/api/events", serveEvents);
    server.Get("/api/.*", serveApi);
    server.Post("/api/.*", serveApi);
    server.Get("/[A-Za-z0-9_.-]*", serveFile);

    int port = options.port;
    if (port == 0) {
        port = server.bind_to_any_port(options.bind);
        if (port < 0) port = 0;
    } else if (!server.bind_to_port(options.bind, port)) {
        port = 0;
    }
    if (port == 0) {
        throw Failure(ExitStatus::FileError,
                      "cannot listen on " + options.bind +
                          (options.port ? " port " + std::to_string(options.port) : "") +
                          " (in use, or not an address of this machine)");
    }
    // The host names are known with the port; the guard is set up before
    // the first request can be taken.
    const Guard guard(HostNames(options.bind, port), options.token);
    server.set_pre_routing_handler(
        [&guard](const httplib::Request &request, httplib::Response &response) {
            return guard.Check(request, response);
        });

    std::atomic<bool> ended{false};
    std::thread serving([&server, &ended] {
        server.listen_after_bind();
        ended = true;
    });
    // Told only once it listens: a stop before that would be lost, and the
    // server would then listen for ever.
    while (!server.is_running() && !ended) std::this_thread::sleep_for(kPollStart);
    listening(port);
    while (!stopRequested() && !ended) std::this_thread::sleep_for(kPollStop);
    // Open streams end first, so that their threads are free to be joined.
    if (events != nullptr) events->EndAll();
    server.stop();
    serving.join();
}

}  // namespace zmractl

#else  // no HTTP server in this build

namespace zmractl {

bool HttpServerBuiltIn() {
    return false;
}

void ServeHttp(PanelApi &, const HttpOptions &, const std::function<void(int)> &,
               const std::function<bool()> &) {
    throw Failure(ExitStatus::NotInThisBuild,
                  "this zmractl was built without the HTTP server (cpp-httplib)");
}

}  // namespace zmractl

#endif
