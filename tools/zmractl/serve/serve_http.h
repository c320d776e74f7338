// The control panel over HTTP (cpp-httplib): the page's files, and the API
// behind the guards of serve_security.h.
#pragma once

#include "serve/serve_api.h"
#include "serve/serve_picture.h"

#include <functional>
#include <string>

namespace zmractl {

struct HttpOptions {
    std::string bind = "127.0.0.1";
    int port = 0;  // 0: any free port
    std::string token;
};

// Whether this zmractl was built with the HTTP server.
bool HttpServerBuiltIn();

// Binds, calls `listening` with the port it got, and serves until
// `stopRequested` says so. Throws a Failure when it cannot bind. The
// picture's stream and snapshot are served from `picture`.
void ServeHttp(PanelApi &api, PictureApi &picture, const HttpOptions &options,
               const std::function<void(int port)> &listening,
               const std::function<bool()> &stopRequested);

}  // namespace zmractl
