// The control panel over HTTP (cpp-httplib): the page's files, and the API
// behind the guards of serve_security.h.
#pragma once

#include "serve/serve_api.h"
#include "serve/serve_events.h"

#include <functional>
#include <string>

namespace zmractl {

struct HttpOptions {
    std::string bind = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string token;
    // GET /api/events streams these (serve_events.h); none: the route is 404.
    PanelEvents *events = nullptr;
};

// Whether this zmractl was built with the HTTP server.
bool HttpServerBuiltIn();

// Binds, calls `listening` with the port it got, and serves until
// `stopRequested` says so. Throws a Failure when it cannot bind.
void ServeHttp(PanelApi &api, const HttpOptions &options,
               const std::function<void(int port)> &listening,
               const std::function<bool()> &stopRequested);

}  // namespace zmractl
