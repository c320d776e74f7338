// What the control panel's server answers to one HTTP request, apart from
// the sockets: the limits its parser reads a request with, the checks on a
// request's head (before its body is read), and the answer with the headers
// every answer carries. The server (serve_http.cpp) and the request fuzzer
// share it, so that the fuzzer exercises exactly what the server runs.
#pragma once

#include "serve/serve_api.h"
#include "serve/serve_security.h"

#include <boost/beast/http.hpp>

#include <functional>
#include <memory>
#include <vector>
#include <optional>
#include <string>

namespace zmractl {

namespace http = boost::beast::http;
using HttpRequest = http::request<http::string_body>;
using HttpResponse = http::response<http::string_body>;
using HttpParser = http::request_parser<http::string_body>;

// A request's method, path, query and body in, its answer out: the JSON API
// behind the server (PanelApi::Handle, or a test's stand-in).
using ApiHandler = std::function<Answer(const ApiRequest &)>;

// The answers of the picture's routes (serve_picture.h), which are not
// JSON: a whole body (a JPEG), or a stream of parts that the server writes
// as they come, on a connection that closes when the stream ends.
struct StreamPart {
    std::string head;  // written first
    // Written next, from where it is: a frame shared by every viewer is
    // not copied for each one.
    std::shared_ptr<const std::vector<uint8_t>> body;
    std::string tail;  // written last
    bool Empty() const { return head.empty() && !body && tail.empty(); }
};

class PartStream {
public:
    virtual ~PartStream() = default;
    // Waits for the next part; `part` may come back empty when none came
    // for a while. false: the stream is over, `part` being its last.
    virtual bool Next(StreamPart &part) = 0;
};

struct MediaAnswer {
    std::optional<Answer> json;  // set: answer this JSON instead (a refusal, or a JSON route)
    std::string contentType;        // of `bytes`, or of the stream
    std::string bytes;
    std::string disposition;        // Content-Disposition, when set
    std::shared_ptr<PartStream> stream;
};

// The answer of a media route, or nothing when the request is for another
// route. May wait for the camera.
using MediaHandler = std::function<std::optional<MediaAnswer>(const ApiRequest &)>;

// What the server takes from a client, and how long it waits for it.
struct HttpLimits {
    // The request line and every header line together.
    static constexpr size_t kLargestHead = 16 * 1024;
    static constexpr size_t kMostHeaderLines = 100;
    // The same for every body encoding, chunked or sized.
    static constexpr size_t kLargestBody = PanelApi::kLargestBody;
    // From the connection's start, or from a kept-alive connection's first
    // byte of its next request, until the head is complete.
    static constexpr int kHeadSeconds = 10;
    // A kept-alive connection that sends no next request is closed.
    static constexpr int kKeepAliveIdleSeconds = 15;
    // The body after the head, and the answer to a client that reads it.
    static constexpr int kBodySeconds = 10;
    static constexpr int kWriteSeconds = 10;
    // Open connections. At the cap the oldest idle or slow one is closed to
    // make room, so that a new request is always served.
    static constexpr size_t kMostConnections = 128;
};

// Sets the parser's head and body limits.
void ApplyLimits(HttpParser &parser);

class PanelRequests {
public:
    PanelRequests(HostNames hosts, std::string token, ApiHandler api);

    // The refusal of a request whose head is not from the page, or is
    // malformed (too many header lines, two Host headers, a bad target), or
    // nothing when its body may be read. A refusal closes the connection.
    std::optional<HttpResponse> CheckHead(const HttpRequest &head) const;

    // Whether the answer comes from the API, which may wait for the camera;
    // every other answer is ready at once.
    static bool ForApi(const HttpRequest &request);

    // The answer to a request whose head passed CheckHead.
    HttpResponse Respond(const HttpRequest &request) const;

    // The picture's routes, before the JSON API.
    void SetMedia(MediaHandler media) { media_ = std::move(media); }
    // A media route's answer (a GET whose head passed CheckHead), or nothing.
    std::optional<MediaAnswer> Media(const HttpRequest &request) const;
    // A whole media answer (a refusal or a body) as a response.
    static HttpResponse MediaResponse(const MediaAnswer &answer, unsigned version, bool keepAlive);
    // The head of a streamed answer: the status line and headers, the body
    // ending when the connection closes.
    static std::string StreamHead(const MediaAnswer &answer, unsigned version);

    // The answer to a request the parser gave up on (`error` from Beast):
    // 431 for a head past the limits, 413 for a body past it, else 400.
    static HttpResponse ForParseError(const boost::system::error_code &error);

    // A JSON answer, with the headers every answer carries.
    static HttpResponse JsonAnswer(const Answer &answer, unsigned version, bool keepAlive);

private:
    HostNames hosts_;
    std::string token_;
    ApiHandler api_;
    MediaHandler media_;
};

// "/api/x%20y?a=1&b" as {"/api/x y", {a: 1, b: ""}}; nothing when the
// target is not an origin-form path or holds a bad or NUL escape.
std::optional<ApiRequest> ParseTarget(const std::string &target);

}  // namespace zmractl
