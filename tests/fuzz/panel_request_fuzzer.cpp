// The control panel's request handling, fed what a connection could carry:
// the bytes go through the server's parser with its limits, then through
// its head checks and its answer, as serve_http.cpp runs them, for up to a
// few requests pipelined on one connection. The API behind it answers
// every request at once and echoes what reached it, so that whatever the
// parser let through is also turned into JSON.
//
// A finding is a crash, a sanitizer report, or an answer that breaks the
// server's own rules: a status outside 100..599, a Content-Length that is
// not the body's, a missing Content-Security-Policy, an API request
// answered without the token, or a head past the limits taken.
#include "serve/serve_http_rules.h"

#include <boost/beast/core/buffers_to_string.hpp>

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace zmractl;

constexpr int kPort = 8080;
constexpr size_t kMostRequests = 4;
const std::string kToken(64, 'a');

Answer Echo(const ApiRequest &request) {
    Answer answer;
    answer.body = {{"ok", true}, {"method", request.method}, {"path", request.path},
                   {"query", request.query}, {"body", request.body}};
    return answer;
}

const PanelRequests &Rules() {
    static const PanelRequests rules(HostNames("127.0.0.1", kPort), kToken, Echo);
    return rules;
}

void Require(bool holds) {
    if (!holds) std::abort();
}

// The answer as the server writes it, checked against the rules every
// answer keeps.
void CheckAnswer(HttpResponse &response) {
    const unsigned status = response.result_int();
    Require(status >= 100 && status <= 599);
    Require(response.count("Content-Security-Policy") == 1);
    const auto length = response.find(http::field::content_length);
    Require(length != response.end() && length->value() == std::to_string(response.body().size()));
    http::response_serializer<http::string_body> writer(response);
    boost::system::error_code error;
    std::string written;
    while (!writer.is_done()) {
        writer.next(error, [&](boost::system::error_code &, const auto &buffers) {
            const std::string piece = boost::beast::buffers_to_string(buffers);
            written += piece;
            writer.consume(piece.size());
        });
        Require(!error);
    }
    Require(written.rfind("HTTP/1.", 0) == 0);
}

// Parses one request from `input`; how many bytes it took, or 0 when the
// connection ends here (incomplete, refused or not to be kept alive).
size_t OneRequest(const char *input, size_t size) {
    HttpParser parser;
    ApplyLimits(parser);
    boost::system::error_code error;
    size_t used = 0;
    bool checked = false;
    while (!parser.is_done()) {
        const size_t took = parser.put(boost::asio::buffer(input + used, size - used), error);
        used += took;
        if (error == http::error::need_more || (!error && took == 0 && !parser.is_done())) {
            // All the connection carries is here: it ends, which is what
            // a body that runs to the end needs, and what a cut-off
            // message gets (nothing).
            error = {};
            parser.put_eof(error);
            if (error || !parser.is_done()) return 0;
            break;
        }
        if (error) {
            HttpResponse refusal = PanelRequests::ForParseError(error);
            CheckAnswer(refusal);
            return 0;
        }
        if (parser.is_header_done() && !checked) {
            checked = true;
            const HttpRequest &head = parser.get();
            Require(used <= HttpLimits::kLargestHead);
            if (auto refusal = Rules().CheckHead(head)) {
                CheckAnswer(*refusal);
                return 0;
            }
        }
    }
    HttpRequest request = parser.release();
    Require(request.body().size() <= HttpLimits::kLargestBody);
    if (PanelRequests::ForApi(request)) {
        Require(TokensEqual(kToken, std::string(request[kTokenHeader])));
    }
    HttpResponse response = Rules().Respond(request);
    CheckAnswer(response);
    return response.keep_alive() ? used : 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *input = reinterpret_cast<const char *>(data);
    size_t offset = 0;
    for (size_t request = 0; request < kMostRequests && offset < size; ++request) {
        const size_t used = OneRequest(input + offset, size - offset);
        if (used == 0) break;
        offset += used;
    }
    return 0;
}
