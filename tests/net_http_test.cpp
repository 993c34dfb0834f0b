/*
 * Checks the HTTP helpers in two ways: the text functions run through tables of input and expected
 * output, and net::send talks to a TestServer in the same process. Replies are registered first,
 * then start() binds a port; until then url() has no real port to give. The server records a
 * request before answering it, so once send returns, seen() shows what arrived. An HTTP error
 * status still counts as a result, while a transport failure gives an error instead.
 */
#include <gtest/gtest.h>

#include "net/http.hpp"
#include "net/json_depth.hpp"
#include "net_test_server.hpp"

using namespace veyra;
using namespace veyra::testing;
using namespace std::chrono_literals;

// The fallback text goes by the exact code, not its class: 299 lies in the success range and gets
// it just as 529 does.
TEST(StatusLine, CodeAndReasonPhrase) {
  struct Case {
    long code;
    const char* line;
  } cases[] = {
      {200, "200 OK"},
      {401, "401 Unauthorized"},
      {404, "404 Not Found"},
      {429, "429 Too Many Requests"},
      {500, "500 Internal Server Error"},
      {503, "503 Service Unavailable"},
      {529, "529 <unknown status code>"},
      {299, "299 <unknown status code>"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::status_line(c.code), c.line);
}

// A bare slash, question mark or hash would end the segment, and a bare percent would start an
// escape. Dots are escaped when they are the whole id, since "." and ".." steer a path; v1.2 keeps
// its dot.
TEST(PercentEncode, OneSegmentWhateverTheId) {
  struct Case {
    const char* id;
    const char* encoded;
  } cases[] = {
      {"lt-1712345678-abc", "lt-1712345678-abc"},
      {"a/b", "a%2Fb"},
      {"with space", "with%20space"},
      {"q?x=1#f", "q%3Fx%3D1%23f"},
      {"100%", "100%25"},
      {"..", "%2E%2E"},
      {".", "%2E"},
      {"v1.2", "v1.2"},
      {"caf\xc3\xa9", "caf%C3%A9"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(net::percent_encode_segment(c.id), c.encoded) << c.id;
}

TEST(Utf8Lossy, BrokenSequencesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  // The literal with \xff is split in two because a hex escape swallows the hex digits after it,
  // and b is one.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\xff"
       "b",
       "a" + r + "b"},
      {"\xe2\x82", r},              // truncated three-byte sequence: one replacement
      {"\xed\xa0\x80", r + r + r},  // surrogate: each byte refused
      {"\xf0\x9f\x99\x82", "\xf0\x9f\x99\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(net::utf8_lossy(c.in), c.out);
}

TEST(Send, MethodsHeadersAndBodiesArriveAsGiven) {
  TestServer srv;
  srv.reply("/p", 201, "created").reply("/d", 204, "");
  srv.start();

  auto post = net::send({net::Method::Post,
                         srv.url() + "/p",
                         {{"content-type", "application/json"}, {"x-a", "1"}},
                         "{\"k\":[1,2]}",
                         2s});
  ASSERT_TRUE(post);
  EXPECT_EQ(post->status, 201);
  EXPECT_EQ(post->body, "created");
  auto del = net::send({net::Method::Delete, srv.url() + "/d", {}, "", 2s});
  ASSERT_TRUE(del);
  EXPECT_EQ(del->status, 204);
  auto get = net::send({net::Method::Get, srv.url() + "/missing", {}, "", std::nullopt});
  ASSERT_TRUE(get);
  EXPECT_EQ(get->status, 404);

  // The calls ran one after another, so the records stand in the order sent, the 404 one included.
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].body, "{\"k\":[1,2]}");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(seen[0].header("x-a"), "1");
  // An Expect header would ask for the server's go-ahead before the body is sent.
  EXPECT_FALSE(seen[0].has("Expect"));
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[2].method, "GET");
}

TEST(Send, DiscardedBodyStillGivesTheStatus) {
  TestServer srv;
  srv.reply("/big", 500, std::string(1 << 20, 'x'));
  srv.start();
  net::Request req{net::Method::Post, srv.url() + "/big", {}, "{}", 2s};
  req.body_mode = net::BodyMode::Discard;
  auto r = net::send(req);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 500);
  EXPECT_TRUE(r->body.empty());
  // A body dropped on request is not a body failure.
  EXPECT_FALSE(r->body_error);
}

TEST(Send, BodyCutShortStillGivesTheStatus) {
  TestServer srv;
  srv.truncated("/cut", 200);
  srv.start();
  auto r = net::send({net::Method::Get, srv.url() + "/cut", {}, "", 2s});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  // Only 10 of the promised 100 bytes arrive, but the status came before them, so the call
  // succeeds and carries the fault beside it.
  ASSERT_TRUE(r->body_error);
  EXPECT_FALSE(r->body_error->empty());
}

TEST(Send, UnusableUrlsFailBeforeAnythingIsSent) {
  for (const char* url : {"", "not a url", "example.com/v1/messages", "ftp://127.0.0.1/x",
                          "file:///etc/passwd", "http://"}) {
    auto r = net::send({net::Method::Get, url, {}, "", 1s});
    ASSERT_FALSE(r) << url;
    EXPECT_EQ(r.error().stage, net::Failure::Stage::Transport) << url;
    EXPECT_FALSE(r.error().description.empty()) << url;
  }
  auto refused = net::send({net::Method::Get, closed_port_url(), {}, "", 2s});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().stage, net::Failure::Stage::Transport);
}

TEST(Send, HeaderValueThatCouldSplitTheRequestIsRefusedWithoutEchoingIt) {
  TestServer srv;
  srv.reply("/x", 200, "{}");
  srv.start();
  // CR LF ends a header line, so the rest of this value would go out as a header of its own.
  auto r = net::send(
      {net::Method::Post, srv.url() + "/x", {{"x-api-key", "sk-secret\r\nX-Injected: 1"}}, "", 2s});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description.find("sk-secret"), std::string::npos);
  EXPECT_TRUE(srv.seen().empty());
}

// The limit of 512 is inclusive, and objects and arrays share it: one object around 511 arrays
// passes, around 512 it does not.
TEST(JsonDepth, OnlyBracketsOutsideStringsCount) {
  auto nested = [](size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {"", true},
      {nested(512), true},
      {nested(513), false},
      {"{\"a\":" + nested(511) + "}", true},
      {"{\"a\":" + nested(512) + "}", false},
      {"\"" + std::string(5000, '[') + "\"", true},        // inside a string
      {"[\"\\\"" + std::string(5000, '{') + "\"]", true},  // after an escaped quote
      {std::string(100000, '['), false},                   // unclosed counts too
  };
  for (const auto& c : cases)
    EXPECT_EQ(net::json_depth_within(c.text), c.within) << c.text.substr(0, 40);
}
