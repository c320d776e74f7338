/*
 * Works out what one HTTP request to the control panel gets back, without touching a socket.
 * CheckHead judges the head alone and gives a refusal or nothing; after it, Media or Respond makes
 * the answer from the whole request. These steps each parse the target again with ParseTarget, so
 * they judge the same decoded path. Respond passes API paths to the handler given to the
 * constructor and looks other paths up among the web assets. Responses share one set of protective
 * headers, and a request refused by its head loses its connection.
 */
#include "serve/serve_http_rules.h"

#include "serve/serve_assets.h"

#include <iterator>

namespace zmractl {
namespace {

constexpr char kApiPrefix[] = "/api/";
constexpr char kJsonType[] = "application/json; charset=utf-8";

// Headers every answer carries: the page runs only its own script, in no
// other site's frame, and nothing is cached or sent on as a referrer. No
// Access-Control-* header is ever sent: other origins get no access.
void AddSafetyHeaders(HttpResponse &response) {
    response.set("Content-Security-Policy",
                 "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
                 "connect-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'none'");
    response.set("X-Content-Type-Options", "nosniff");
    response.set("X-Frame-Options", "DENY");
    response.set("Referrer-Policy", "no-referrer");
    response.set(http::field::cache_control, "no-store");
}

// The server's own refusals have the API's shape of an error, which the
// page shows; made here, so that this file needs nothing behind the API.
Answer Refused(int status, const std::string &message) {
    return {status, {{"ok", false}, {"error", message}}};
}

// The default version serves ForParseError, which has no parsed request to take one from.
HttpResponse Refusal(int status, const std::string &message, unsigned version = 11) {
    // Its body was not read, so the connection cannot carry another request.
    return PanelRequests::JsonAnswer(Refused(status, message), version, false);
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent escapes decoded (and '+' as a space in a query); nothing for a
// malformed escape or a NUL, which would cut the text short further on.
std::optional<std::string> Decode(const std::string &text, bool plusIsSpace) {
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must lie inside the text: "%41" has size 3 and passes at i = 0, while
            // "%4" has size 2 and is malformed.
            if (i + 2 >= text.size()) return std::nullopt;
            const int high = HexValue(text[i + 1]);
            const int low = HexValue(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            c = static_cast<char>(high * 16 + low);
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            c = ' ';
        }
        // Tested after decoding, so a raw NUL and "%00" are both caught.
        if (c == '\0') return std::nullopt;
        decoded.push_back(c);
    }
    return decoded;
}

// Splits at '&' and '=' before decoding, so escaped separators stay part of the text:
// "a%3Db=c%26d" gives the name "a=b" and the value "c&d". On false, `into` may already hold the
// earlier pairs, and the caller must drop it.
bool AddQuery(const std::string &query, std::map<std::string, std::string> &into) {
    size_t start = 0;
    // With <=, a query that is empty or ends in '&' gets one last round with an empty pair, which
    // is skipped.
    while (start <= query.size()) {
        size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        if (!pair.empty()) {
            const size_t equals = pair.find('=');
            const auto name = Decode(pair.substr(0, equals), true);
            const auto value =
                Decode(equals == std::string::npos ? std::string() : pair.substr(equals + 1), true);
            if (!name || !value) return false;
            into[*name] = *value;  // the last of a repeated name counts
        }
        start = end + 1;
    }
    return true;
}

// A missing header and an empty one both come back as empty text, so callers that must tell them
// apart count the field first.
std::string Header(const HttpRequest &request, http::field field) {
    const auto found = request.find(field);
    return found == request.end() ? std::string() : std::string(found->value());
}

// Matches at the start only, and with the closing slash: "/api/x" is an API path, "/api" is looked
// up as a file.
bool IsApiPath(const std::string &path) {
    return path.rfind(kApiPrefix, 0) == 0;
}

}  // namespace

// Must run before the parser reads anything. Going past either limit surfaces as a Beast error,
// which ForParseError turns into 431 or 413.
void ApplyLimits(HttpParser &parser) {
    parser.header_limit(static_cast<std::uint32_t>(HttpLimits::kLargestHead));
    parser.body_limit(HttpLimits::kLargestBody);
}

std::optional<ApiRequest> ParseTarget(const std::string &target) {
    if (target.empty() || target.front() != '/') return std::nullopt;
    // The split comes before decoding, so "%3F" stays a question mark within the path. A '+' is
    // also kept there, since it means a space only in a query.
    const size_t question = target.find('?');
    const auto path = Decode(target.substr(0, question), false);
    if (!path) return std::nullopt;
    ApiRequest request;
    request.path = *path;
    if (question != std::string::npos && !AddQuery(target.substr(question + 1), request.query)) {
        return std::nullopt;
    }
    return request;
}

PanelRequests::PanelRequests(HostNames hosts, std::string token, ApiHandler api)
    : hosts_(std::move(hosts)), token_(std::move(token)), api_(std::move(api)) {}

// Runs from the cheapest check to the token, and the first that fails decides the status. The
// method is not looked at here; Respond answers 405 for a wrong one.
std::optional<HttpResponse> PanelRequests::CheckHead(const HttpRequest &head) const {
    const unsigned version = head.version();
    // Exactly 100 header lines still pass; the 101st brings the refusal.
    if (static_cast<size_t>(std::distance(head.begin(), head.end())) > HttpLimits::kMostHeaderLines) {
        return Refusal(431, "the request has more than " +
                                std::to_string(HttpLimits::kMostHeaderLines) + " header lines",
                       version);
    }
    // Two Host headers would let one check pass on one name while something
    // further on reads the other.
    if (head.count(http::field::host) > 1) {
        return Refusal(400, "the request has more than one Host header", version);
    }
    // Against DNS rebinding: a page of another site that resolves its own
    // name to this machine still names its own host.
    const std::string host = Header(head, http::field::host);
    if (head.count(http::field::host) == 0 || !hosts_.AllowsHost(host)) {
        return Refusal(421, "this server does not answer for host '" + host + "'", version);
    }
    // Browsers leave Origin out of many plain requests, so a missing one passes. One that is
    // present must be allowed, even if it is empty.
    if (head.count(http::field::origin) > 0 &&
        !hosts_.AllowsOrigin(Header(head, http::field::origin))) {
        return Refusal(403, "requests from other sites are refused", version);
    }
    const auto target = ParseTarget(std::string(head.target()));
    if (!target) return Refusal(400, "malformed request target", version);
    // Uses the decoded path, so "/%61pi/x" needs the token just as "/api/x" does. Files need none,
    // because a browser opening the page cannot add a header of its own. An absent header compares
    // as empty text.
    if (IsApiPath(target->path) && !TokensEqual(token_, std::string(head[kTokenHeader]))) {
        return Refusal(403,
                       std::string("the ") + kTokenHeader +
                           " header must carry the token of the URL that zmractl serve printed",
                       version);
    }
    return std::nullopt;
}

// Looks at the raw target, before any decoding. Respond asks again, so the API handler runs there
// only for requests that this method reported as possibly slow.
bool PanelRequests::ForApi(const HttpRequest &request) {
    const std::string target(request.target());
    return target.rfind(kApiPrefix, 0) == 0 &&
           (request.method() == http::verb::get || request.method() == http::verb::post);
}

HttpResponse PanelRequests::Respond(const HttpRequest &request) const {
    const unsigned version = request.version();
    const bool keepAlive = request.keep_alive();
    auto target = ParseTarget(std::string(request.target()));
    if (!target) return Refusal(400, "malformed request target", version);
    const bool get = request.method() == http::verb::get;
    if (IsApiPath(target->path)) {
        // Catches other methods, and also a path that becomes an API path only by decoding:
        // "/%61pi/x" gets 405 here and never reaches the handler.
        if (!ForApi(request)) {
            return JsonAnswer(Refused(405, "method not allowed"), version, keepAlive);
        }
        target->method = get ? "GET" : "POST";
        target->body = request.body();
        return JsonAnswer(api_(*target), version, keepAlive);
    }
    if (!get) return JsonAnswer(Refused(405, "method not allowed"), version, keepAlive);
    const WebAsset *asset = FindWebAsset(target->path);
    if (asset == nullptr) {
        return JsonAnswer(Refused(404, "no such file: " + target->path), version, keepAlive);
    }
    HttpResponse response{http::status::ok, version};
    response.set(http::field::content_type, asset->type);
    AddSafetyHeaders(response);
    // Copied by pointer and size, so zero bytes inside a file do not end it.
    response.body().assign(reinterpret_cast<const char *>(asset->data), asset->size);
    response.keep_alive(keepAlive);
    // Sets Content-Length from the body, so it must come after the body is filled.
    response.prepare_payload();
    return response;
}

// Nothing means that the request is not for a media route. A malformed target also gives nothing
// and is left to Respond, which refuses it with 400.
std::optional<MediaAnswer> PanelRequests::Media(const HttpRequest &request) const {
    if (!media_ || request.method() != http::verb::get) return std::nullopt;
    auto target = ParseTarget(std::string(request.target()));
    if (!target || !IsApiPath(target->path)) return std::nullopt;
    target->method = "GET";
    return media_(*target);
}

// JSON takes precedence over the bytes. A `stream` in the answer is not looked at, so the caller
// must handle that case itself, with StreamHead.
HttpResponse PanelRequests::MediaResponse(const MediaAnswer &answer, unsigned version, bool keepAlive) {
    if (answer.json) return JsonAnswer(*answer.json, version, keepAlive);
    HttpResponse response{http::status::ok, version};
    response.set(http::field::content_type, answer.contentType);
    if (!answer.disposition.empty()) response.set(http::field::content_disposition, answer.disposition);
    AddSafetyHeaders(response);
    response.body() = answer.bytes;
    response.keep_alive(keepAlive);
    response.prepare_payload();
    return response;
}

std::string PanelRequests::StreamHead(const MediaAnswer &answer, unsigned version) {
    HttpResponse response{http::status::ok, version};
    response.set(http::field::content_type, answer.contentType);
    AddSafetyHeaders(response);
    // The head has neither a Content-Length nor chunked encoding, so the client can tell the end
    // of the body only by the connection closing.
    response.set(http::field::connection, "close");
    // Beast writes versions as major times ten plus minor: 11 is HTTP/1.1 and 10 is HTTP/1.0.
    std::string head = version >= 11 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
    for (const auto &field : response) {
        head += std::string(field.name_string()) + ": " + std::string(field.value()) + "\r\n";
    }
    return head + "\r\n";
}

HttpResponse PanelRequests::ForParseError(const boost::system::error_code &error) {
    // A read buffer that is full is reported like a head past its limit.
    if (error == http::error::header_limit || error == http::error::buffer_overflow) {
        return Refusal(431, "the request head is larger than " +
                                std::to_string(HttpLimits::kLargestHead) + " bytes");
    }
    if (error == http::error::body_limit) {
        return Refusal(413, "the body is larger than " +
                                std::to_string(HttpLimits::kLargestBody) + " bytes");
    }
    return Refusal(400, "malformed request");
}

HttpResponse PanelRequests::JsonAnswer(const Answer &answer, unsigned version, bool keepAlive) {
    HttpResponse response{static_cast<http::status>(answer.status), version};
    response.set(http::field::content_type, kJsonType);
    AddSafetyHeaders(response);
    // Messages may quote what a client sent; bytes that are no UTF-8 are
    // replaced rather than fail the answer.
    response.body() = answer.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.keep_alive(keepAlive);
    response.prepare_payload();
    return response;
}

}  // namespace zmractl
