// The panel server's rules for one request, apart from the sockets: the
// target's decoding and the checks on a request's head.
#include "serve/serve_http_rules.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace zmractl {
namespace {

constexpr int kPort = 8080;
const std::string kToken(64, 'a');

// `path` and `query` are compared only when `parses` is true; refused rows leave them empty.
struct TargetCase {
    const char *target;
    bool parses;
    const char *path;
    std::map<std::string, std::string> query;
};

void PrintTo(const TargetCase &c, std::ostream *os) {
    *os << '"' << c.target << '"';
}

class ParseTargetTest : public testing::TestWithParam<TargetCase> {};

TEST_P(ParseTargetTest, DecodesPathAndQueryOrRefuses) {
    const TargetCase &c = GetParam();
    const auto parsed = ParseTarget(c.target);
    ASSERT_EQ(parsed.has_value(), c.parses) << c.target;
    if (!parsed) return;
    EXPECT_EQ(parsed->path, c.path);
    EXPECT_EQ(parsed->query, c.query);
}

// In the third row `b` has no '=' and gets an empty value, and `c` comes twice, so its last value
// "2" wins over the decoded "a b!". An escape needs two hex digits and may not give a NUL: %zz, %4
// and %00 each refuse the whole target, in the path as in the query.
INSTANTIATE_TEST_SUITE_P(
    Targets, ParseTargetTest,
    testing::Values(
        TargetCase{"/", true, "/", {}},
        TargetCase{"/api/cameras/serial%3AAB%20C/controls", true, "/api/cameras/serial:AB C/controls", {}},
        TargetCase{"/api/x?dry_run=1&b&c=a+b%21&c=2", true, "/api/x", {{"dry_run", "1"}, {"b", ""}, {"c", "2"}}},
        TargetCase{"/a+b", true, "/a+b", {}},  // '+' is a space in a query only
        TargetCase{"/api/x?", true, "/api/x", {}},
        TargetCase{"", false, "", {}},
        TargetCase{"*", false, "", {}},
        TargetCase{"http://evil.example/api/state", false, "", {}},
        TargetCase{"/api/state%00.js", false, "", {}},
        TargetCase{"/api/%zz", false, "", {}},
        TargetCase{"/api/%4", false, "", {}},
        TargetCase{"/api/x?a=%00", false, "", {}}));

HttpRequest Head(const std::vector<std::pair<std::string, std::string>> &fields,
                 const std::string &target = "/api/state") {
    HttpRequest request{http::verb::get, target, 11};
    // insert adds a line even when the name is already there, where set would replace it. The rows
    // with two Host lines depend on this.
    for (const auto &field : fields) request.insert(field.first, field.second);
    return request;
}

const PanelRequests &Rules() {
    // Built once, on first use. The handler answers 200 to whatever reaches it, so another status
    // comes from the rules themselves.
    static const PanelRequests rules(HostNames("127.0.0.1", kPort), kToken,
                                     [](const ApiRequest &) { return Answer{200, {{"ok", true}}}; });
    return rules;
}

struct HeadCase {
    const char *name;
    std::vector<std::pair<std::string, std::string>> fields;
    int status;  // 0: passes
};

void PrintTo(const HeadCase &c, std::ostream *os) {
    *os << c.name;
}

class CheckHeadTest : public testing::TestWithParam<HeadCase> {};

TEST_P(CheckHeadTest, RefusesWhatIsNotFromThePage) {
    const HeadCase &c = GetParam();
    const auto refusal = Rules().CheckHead(Head(c.fields));
    if (c.status == 0) {
        // The streamed text is evaluated only when the expectation fails, which is when `refusal`
        // holds a response.
        EXPECT_FALSE(refusal.has_value()) << refusal->body();
        return;
    }
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->result_int(), static_cast<unsigned>(c.status)) << refusal->body();
    EXPECT_FALSE(refusal->keep_alive());  // its body was never read
    EXPECT_EQ(refusal->count("Content-Security-Policy"), 1u);
}

const std::pair<std::string, std::string> kHost{"Host", "127.0.0.1:8080"};
const std::pair<std::string, std::string> kGoodToken{kTokenHeader, kToken};

// The host and token lines count too: ManyLines(100) adds X-Line-2 to X-Line-99, and 100 is the
// most that passes.
std::vector<std::pair<std::string, std::string>> ManyLines(size_t count) {
    std::vector<std::pair<std::string, std::string>> fields{kHost, kGoodToken};
    while (fields.size() < count) fields.push_back({"X-Line-" + std::to_string(fields.size()), "1"});
    return fields;
}

// A missing Origin is accepted, but one that is present must match. A repeated Host is 400 even
// when both lines are equal, while a single wrong or absent one is 421. The wrong token has the
// right length, so its content decides.
INSTANTIATE_TEST_SUITE_P(
    Heads, CheckHeadTest,
    testing::Values(
        HeadCase{"Good", {kHost, kGoodToken}, 0},
        HeadCase{"GoodWithOwnOrigin", {kHost, kGoodToken, {"Origin", "http://127.0.0.1:8080"}}, 0},
        HeadCase{"HundredLines", ManyLines(100), 0},
        HeadCase{"HundredAndOneLines", ManyLines(101), 431},
        HeadCase{"NoHost", {kGoodToken}, 421},
        HeadCase{"OtherHost", {{"Host", "evil.example"}, kGoodToken}, 421},
        HeadCase{"EscapedNulInHost", {{"Host", "localhost%00.evil.com"}, kGoodToken}, 421},
        HeadCase{"TwoHosts", {kHost, {"Host", "evil.example"}, kGoodToken}, 400},
        HeadCase{"TwoEqualHosts", {kHost, kHost, kGoodToken}, 400},
        HeadCase{"OtherOrigin", {kHost, kGoodToken, {"Origin", "http://evil.example"}}, 403},
        HeadCase{"NoToken", {kHost}, 403},
        HeadCase{"WrongToken", {kHost, {kTokenHeader, std::string(64, 'b')}}, 403}),
    [](const testing::TestParamInfo<HeadCase> &info) { return std::string(info.param.name); });

TEST(CheckHeadTest, ThePageNeedsNoTokenButAMalformedTargetIsRefused) {
    EXPECT_FALSE(Rules().CheckHead(Head({kHost}, "/app.js")).has_value());
    // Host and token are both good here, so the 400 can only come from the target.
    const auto refusal = Rules().CheckHead(Head({kHost, kGoodToken}, "/api/%00"));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->result_int(), 400u);
}

TEST(ParseErrorTest, HeadAndBodyLimitsHaveTheirOwnStatus) {
    EXPECT_EQ(PanelRequests::ForParseError(http::error::header_limit).result_int(), 431u);
    EXPECT_EQ(PanelRequests::ForParseError(http::error::body_limit).result_int(), 413u);
    // Stands for the parser errors without a status of their own, which become 400.
    EXPECT_EQ(PanelRequests::ForParseError(http::error::bad_method).result_int(), 400u);
}

TEST(RespondTest, AnswersCarryTheSafetyHeadersAndBadUtf8IsReplaced) {
    // %FF decodes to a byte that is never valid in UTF-8, and the 404 text quotes the path, so the
    // byte has to be replaced before the body is sent.
    HttpRequest request = Head({kHost, kGoodToken}, "/no%FFfile");
    HttpResponse response = Rules().Respond(request);
    EXPECT_EQ(response.result_int(), 404u);
    EXPECT_NE(response.body().find("\xEF\xBF\xBD"), std::string::npos);  // U+FFFD
    // The replacement turns one byte into three, so the length must be taken from the final body.
    EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
    for (const char *header : {"Content-Security-Policy", "X-Content-Type-Options", "X-Frame-Options",
                               "Referrer-Policy", "Cache-Control"}) {
        EXPECT_EQ(response.count(header), 1u) << header;
    }
    // Without this header a browser keeps the answer from scripts of other origins.
    EXPECT_EQ(response.count("Access-Control-Allow-Origin"), 0u);
}

}  // namespace
}  // namespace zmractl
