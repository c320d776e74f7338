// The control panel over HTTP (Boost.Beast over Boost.Asio, the same code on
// Linux and Windows): the page's files, and the API behind the checks of
// serve_http_rules.h.
#pragma once

#include "serve/serve_events.h"
#include "serve/serve_http_rules.h"

#include <functional>
#include <string>

namespace zmractl {

struct HttpOptions {
    std::string bind = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string token;
    // GET /api/events streams these (serve_events.h); none: the route is
    // an API request like any other (404).
    PanelEvents *events = nullptr;
};

// How serving ended.
enum class HttpStop {
    Finished,  // every request has been answered or dropped
    // Requests still wait for the camera. They hold on to the API, so the
    // caller must leave the process without tearing it down.
    RequestsStillRunning,
};

// Binds, calls `listening` with the port it got, and serves until
// `stopRequested` says so; then it stops listening and closes every
// connection at once. Throws a Failure when it cannot bind.
// `media` answers the picture's routes (serve_picture.h), which are not JSON.
HttpStop ServeHttp(const ApiHandler &api, const MediaHandler &media, const HttpOptions &options,
                   const std::function<void(int port)> &listening,
                   const std::function<bool()> &stopRequested);

}  // namespace zmractl
