/*
 * Exercises the back office's HTTP request parsing and response serialization with raw bytes. A
 * table maps each input buffer to the status ParseHttpPrefix reports, and single tests cover
 * header order and duplicates, pipelined requests, Expect: 100-continue, keep-alive rules, route
 * path extraction and behaviour on random or mutated input. ParseHttpPrefix works on a buffer
 * prefix and reports how many bytes one request took. ParseHttpRequest yields an optional whole
 * request. SerializeResponse writes the status line and sets its own Content-Length and Connection
 * headers.
 */
#include "backoffice/HttpMessage.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

using namespace sim;

namespace {

// One table row: the buffer handed to ParseHttpPrefix in a single call, the status it must report,
// and a name that becomes the generated test's suffix.
struct ParseCase {
    const char *name;
    QByteArray bytes;
    ParseStatus expected;
};

// gtest finds this overload by argument-dependent lookup. A failing case then prints only its name
// instead of a dump of every field, including the raw byte buffer.
void PrintTo(const ParseCase &c, std::ostream *os)
{
    *os << c.name;
}

class ParseStatusTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseStatusTest, GivesTheExpectedStatus)
{
    const ParseCase &c = GetParam();
    // Only the status is checked here; consumed bytes and the parsed fields are tested separately
    // below.
    EXPECT_EQ(ParseHttpPrefix(c.bytes).status, c.expected);
}

// Incomplete means more bytes could still finish the request: body_still_coming declares 10 body
// bytes but gives 2. Bad covers malformed or ambiguous heads. TooLarge fires for a declared body
// of 16777217 bytes, one past 16 × 1024 × 1024, and for a 70000-byte head that never reaches its
// blank line, which is past 64 KiB. The last lambda turns each case name into the test-name
// suffix, so names use only underscores and letters.
INSTANTIATE_TEST_SUITE_P(
    Requests, ParseStatusTest,
    ::testing::Values(
        ParseCase{"http10_without_host", "POST /a HTTP/1.0\r\nContent-Length: 2\r\n\r\n{}", ParseStatus::Complete},
        ParseCase{"bare_line_feeds", "GET /a HTTP/1.1\nHost: x\n\n", ParseStatus::Complete},
        ParseCase{"absolute_target", "GET http://h:1/api/x HTTP/1.1\r\nHost: h\r\n\r\n", ParseStatus::Complete},
        ParseCase{"body_still_coming", "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{}",
                  ParseStatus::Incomplete},
        ParseCase{"head_still_coming", "POST /a HTTP/1.1\r\nHost: x\r\n", ParseStatus::Incomplete},
        ParseCase{"http11_without_host", "GET /a HTTP/1.1\r\n\r\n", ParseStatus::Bad},
        ParseCase{"two_hosts", "GET /a HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n", ParseStatus::Bad},
        ParseCase{"plain_garbage", "hello world\r\n\r\n", ParseStatus::Bad},
        ParseCase{"binary_garbage", QByteArray("\x16\x03\x01\x02\x00\x01\x00", 7), ParseStatus::Bad},
        ParseCase{"unknown_version", "GET /a HTTP/2.0\r\nHost: x\r\n\r\n", ParseStatus::Bad},
        ParseCase{"target_without_slash", "GET a HTTP/1.1\r\nHost: x\r\n\r\n", ParseStatus::Bad},
        ParseCase{"double_space", "GET  /a HTTP/1.1\r\nHost: x\r\n\r\n", ParseStatus::Bad},
        ParseCase{"space_before_colon", "GET /a HTTP/1.1\r\nHost : x\r\n\r\n", ParseStatus::Bad},
        ParseCase{"folded_header", "GET /a HTTP/1.1\r\nHost: x\r\n  more\r\n\r\n", ParseStatus::Bad},
        ParseCase{"control_char_in_value", "GET /a HTTP/1.1\r\nHost: x\x01y\r\n\r\n", ParseStatus::Bad},
        ParseCase{"negative_length", "POST /a HTTP/1.0\r\nContent-Length: -1\r\n\r\n", ParseStatus::Bad},
        ParseCase{"conflicting_lengths", "POST /a HTTP/1.0\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
                  ParseStatus::Bad},
        ParseCase{"chunked_body", "POST /a HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                  ParseStatus::Unsupported},
        ParseCase{"body_over_16mb", "POST /a HTTP/1.0\r\nContent-Length: 16777217\r\n\r\n", ParseStatus::TooLarge},
        ParseCase{"head_over_64kb", "GET /a HTTP/1.1\r\nHost: x\r\nX: " + QByteArray(70000, 'a'),
                  ParseStatus::TooLarge}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ParseHttpRequest, KeepsHeadersInOrderWithDuplicatesAndTheExactBody)
{
    // The body holds multibyte UTF-8, so body.size() counts 14 bytes rather than characters, and
    // Content-Length must match that byte count.
    const QByteArray body = R"({"a":"中文"})";
    const QByteArray bytes = "POST //api/sys/login?x=1 HTTP/1.0\r\nX-Dup: one\r\nHost: h\r\ntoken: t1\r\nx-dup:  two \r\n"
                             "Content-Length: "
                             + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    const auto r = ParseHttpRequest(bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    // A target starting with "//" is kept verbatim; only routePath() strips the leading slashes.
    EXPECT_EQ(r->target, "//api/sys/login?x=1");
    EXPECT_EQ(r->version, "HTTP/1.0");
    // Headers stay in arrival order with their spelling. The duplicate x-dup keeps its own entry,
    // and its value "  two " comes back trimmed to "two".
    const QList<HttpHeader> expected = {{"X-Dup", "one"}, {"Host", "h"}, {"token", "t1"}, {"x-dup", "two"},
                                        {"Content-Length", QByteArray::number(body.size())}};
    EXPECT_EQ(r->headers, expected);
    // The lookup ignores case, so "X-DUP" finds both the "X-Dup" and "x-dup" entries, in order.
    EXPECT_EQ(r->headerValues("X-DUP"), (QList<QByteArray>{"one", "two"}));
    EXPECT_EQ(r->body, body);
    EXPECT_EQ(r->routePath(), QStringLiteral("api/sys/login"));
    // HTTP/1.0 with no Connection header does not keep the connection.
    EXPECT_FALSE(r->keepAlive());
}

TEST(ParseHttpPrefix, ConsumesOneRequestAndLeavesThePipelinedNext)
{
    // The first request declares 3 body bytes. consumed must stop exactly after "abc", so
    // mid(consumed) begins at the second request's "GET".
    const QByteArray first = "POST /a HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc";
    const QByteArray second = "GET /b HTTP/1.1\r\nHost: x\r\n\r\n";
    const ParseResult r = ParseHttpPrefix(first + second);
    ASSERT_EQ(r.status, ParseStatus::Complete);
    EXPECT_EQ(r.consumed, first.size());
    EXPECT_EQ(r.request.body, "abc");
    EXPECT_EQ(ParseHttpPrefix((first + second).mid(r.consumed)).request.target, "/b");
}

TEST(ParseHttpPrefix, ReportsAnExpectedContinueOnceTheHeadIsIn)
{
    // The head ends with a blank line but none of the 5 declared body bytes have come.
    const ParseResult r = ParseHttpPrefix("POST /a HTTP/1.1\r\nHost: x\r\nExpect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    EXPECT_EQ(r.status, ParseStatus::Incomplete);
    // headComplete together with expectsContinue lets a caller act on the head while the status is
    // still Incomplete.
    EXPECT_TRUE(r.headComplete);
    EXPECT_TRUE(r.expectsContinue);
}

// A request that must parse, and whether keepAlive() must report true for it.
struct KeepAliveCase {
    QByteArray request;
    bool keepAlive;
};

class KeepAliveTest : public ::testing::TestWithParam<KeepAliveCase> {};

TEST_P(KeepAliveTest, FollowsVersionAndConnectionHeader)
{
    const auto r = ParseHttpRequest(GetParam().request);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->keepAlive(), GetParam().keepAlive);
}

// HTTP/1.1 keeps the connection unless told "close". HTTP/1.0 keeps it only on "Keep-Alive",
// matched without regard to case. In a list holding both tokens, "close" wins.
INSTANTIATE_TEST_SUITE_P(
    Connections, KeepAliveTest,
    ::testing::Values(KeepAliveCase{"GET / HTTP/1.1\r\nHost: x\r\n\r\n", true},
                      KeepAliveCase{"GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", false},
                      KeepAliveCase{"GET / HTTP/1.0\r\n\r\n", false},
                      KeepAliveCase{"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", true},
                      KeepAliveCase{"GET / HTTP/1.0\r\nConnection: keep-alive, close\r\n\r\n", false}));

struct RouteCase {
    QByteArray target;
    const char *path;
};

class RoutePathTest : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RoutePathTest, StripsSlashesQueryAndDecodes)
{
    // The expected path is UTF-8 text, so a percent-encoded target must decode to the same
    // QString.
    EXPECT_EQ(RoutePath(GetParam().target), QString::fromUtf8(GetParam().path));
}

// Leading slashes, the query and the fragment are dropped. An absolute target loses its scheme and
// authority. Percent escapes decode as UTF-8, and "/" alone gives an empty path.
INSTANTIATE_TEST_SUITE_P(Targets, RoutePathTest,
                         ::testing::Values(RouteCase{"/api/sys/login", "api/sys/login"},
                                           RouteCase{"//api/sys/login?a=1#f", "api/sys/login"},
                                           RouteCase{"http://10.0.0.1:26350/api/x?y", "api/x"},
                                           RouteCase{"/images/%E5%9B%BE.jpg", "images/图.jpg"},
                                           RouteCase{"/", ""}));

// Random and mutated input must always give an answer; a complete request
// never claims more bytes than it was given.
TEST(ParseHttpPrefix, SurvivesRandomAndMutatedInput)
{
    // A fixed seed gives the same 20000 inputs on every run, so a failure reproduces.
    QRandomGenerator rng(20250305);
    const QByteArray valid = "POST /api/sys/login HTTP/1.1\r\nHost: h\r\nContent-Length: 2\r\n\r\n{}";
    for (int i = 0; i < 20000; ++i) {
        QByteArray bytes;
        // Odd rounds use 0–199 random bytes. Even rounds take a valid request, overwrite 1–5 of
        // its bytes (the upper bound of bounded is exclusive) and cut it to a random length.
        if (i % 2) {
            bytes.resize(rng.bounded(200));
            for (char &c : bytes)
                c = char(rng.bounded(256));
        } else {
            bytes = valid;
            for (int m = rng.bounded(1, 6); m > 0; --m)
                bytes[rng.bounded(bytes.size())] = char(rng.bounded(256));
            // bounded(size + 1) can return size itself, so the whole mutated request is sometimes
            // kept.
            bytes.truncate(rng.bounded(bytes.size() + 1));
        }
        const ParseResult r = ParseHttpPrefix(bytes);
        if (r.status == ParseStatus::Complete) {
            // A complete result must claim at least one byte and no more than it was given, or a
            // caller slicing its buffer would loop or overrun.
            ASSERT_GT(r.consumed, 0);
            ASSERT_LE(r.consumed, bytes.size());
        }
        // The result is dropped; this call only has to return on every input.
        ParseHttpRequest(bytes);
    }
}

TEST(SerializeResponse, AddsLengthAndConnectionOnce)
{
    HttpResponse r = HttpResponse::json("{}", 404);
    // A caller-supplied Content-Length of 999 must not survive: the output carries one
    // Content-Length, set to the real 2-byte body.
    r.headers.append(HttpHeader{"Content-Length", "999"});
    // With false as the third argument, the output must say Connection: close.
    const QByteArray out = SerializeResponse(r, "HTTP/1.0", false);
    EXPECT_TRUE(out.startsWith("HTTP/1.0 404 Not Found\r\n"));
    EXPECT_EQ(out.count("Content-Length"), 1);
    EXPECT_TRUE(out.contains("Content-Length: 2\r\n"));
    EXPECT_TRUE(out.contains("Connection: close\r\n"));
    EXPECT_TRUE(out.endsWith("\r\n\r\n{}"));
}

} // namespace
