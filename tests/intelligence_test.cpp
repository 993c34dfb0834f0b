#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "intelligence/model_client.hpp"
#include "intelligence/prompts.hpp"
#include "intelligence/readings.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "lib/worker_pool.hpp"
#include "net_test_server.hpp"

using namespace veyra;
using namespace veyra::testing;
using namespace std::chrono_literals;

namespace {

const std::string kKey = "sk-ant-test-0123456789";

// A Messages API answer whose first content block carries `text`.
std::string answer_with(const std::string& text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}}.dump();
}

AppState state_with_proxy(const std::string& proxy) {
  return AppState(ServerSettings{"http://127.0.0.1:9", "http://127.0.0.1:9", proxy});
}

Answer call(AppState& state, const std::string& cmd, const Json& args) {
  return dispatch(state, command_table(), cmd, args);
}

// The pretty-printed reply template that closes a prompt, parsed.
Json template_of(std::string_view prompt) {
  auto start = prompt.find("\n{\n");
  auto end = prompt.find("\n}", start);
  if (start == std::string_view::npos || end == std::string_view::npos) return nullptr;
  return Json::parse(prompt.substr(start + 1, end + 2 - (start + 1)));
}

}  // namespace

TEST(ModelRequest, ProxyModeSendsTheBodyAndNothingThatIdentifies) {
  TestServer proxy;
  proxy.reply("/v1/messages", 200, answer_with("{\"ok\":true}"));
  proxy.start();
  AppState state = state_with_proxy(proxy.url() + "/v1/messages");
  state.set_api_key(std::string());  // an empty stored key counts as none

  auto r = call_model(state, "SYS \"q\"", "line1\nline2", 1000);
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, Json({{"ok", true}}));

  auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].target, "/v1/messages");
  EXPECT_EQ(seen[0].body,
            R"({"max_tokens":1000,"messages":[{"role":"user","content":"line1\nline2"}],)"
            R"("model":"claude-sonnet-4-5","system":"SYS \"q\""})");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  // Only what any HTTP client sends, plus the content type: no key, no version, no installation id.
  for (const auto& [name, value] : seen[0].headers) {
    static const std::set<std::string> allowed = {"Host",           "Accept",      "Content-Type",
                                                  "Content-Length", "REMOTE_ADDR", "REMOTE_PORT",
                                                  "LOCAL_ADDR",     "LOCAL_PORT"};
    std::string canonical = name;
    if (name == "content-type") canonical = "Content-Type";
    EXPECT_TRUE(allowed.count(canonical)) << "unexpected header " << name << ": " << value;
  }
}

TEST(ModelRequest, DirectModeCarriesKeyAndVersionAndSkipsTheProxy) {
  TestServer proxy, direct;
  proxy.reply("/v1/messages", 200, answer_with("1"));
  direct.reply("/v1/messages", 200, answer_with("[1,2]"));
  proxy.start();
  direct.start();
  AppState state = state_with_proxy(proxy.url() + "/v1/messages");
  state.set_api_key(kKey);

  auto r = call_model(state, "s", "u", 7, direct.url() + "/v1/messages");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(*r, Json::parse("[1,2]"));
  EXPECT_TRUE(proxy.seen().empty());
  auto seen = direct.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("x-api-key"), kKey);
  EXPECT_EQ(seen[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(seen[0].header("content-type"), "application/json");
  EXPECT_EQ(
      seen[0].body,
      R"({"max_tokens":7,"messages":[{"role":"user","content":"u"}],"model":"claude-sonnet-4-5","system":"s"})");
}

// Every failure of the model client, the echo server and the capsule server is in its room's
// table; this one holds the model client's.
TEST(ModelFailures, EachSituationGivesItsText) {
  const std::string rate =
      "echo: Rate limit reached. The free tier resets within 24h, or you can paste your own "
      "Anthropic key in Settings \xE2\x86\x92 Intelligence to keep going.";
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool direct;
    std::string expect;  // exact, or a prefix when it ends in "..."
  } cases[] = {
      {"429 from the proxy", 429, "{\"error\":\"slow down\"}", false, rate},
      {"429 with the user's key", 429, "{}", true, rate},
      {"500 with a body", 500, "oops", false, "echo: proxy 500 Internal Server Error: oops"},
      {"401 direct", 401, "{\"type\":\"error\"}", true,
       "echo: own key 401 Unauthorized: {\"type\":\"error\"}"},
      {"529 has no reason phrase", 529, "{\"overloaded\":1}", false,
       "echo: proxy 529 <unknown status code>: {\"overloaded\":1}"},
      {"server text is data", 400, "<script>alert(1)</script>\xff", false,
       "echo: proxy 400 Bad Request: <script>alert(1)</script>\xEF\xBF\xBD"},
      {"2xx not JSON", 200, "<html>", false, "echo: proxy decode: ..."},
      {"2xx empty", 200, "", false, "echo: proxy decode: ..."},
      {"no content", 200, "{}", false, "echo: no text in response"},
      {"empty content", 200, "{\"content\":[]}", false, "echo: no text in response"},
      {"content not a list", 200, "{\"content\":\"x\"}", false, "echo: no text in response"},
      {"answer is a list", 200, "[1]", false, "echo: no text in response"},
      {"text only in a later block", 200,
       R"({"content":[{"type":"tool_use"},{"type":"text","text":"{}"}]})", false,
       "echo: no text in response"},
      {"text not a string", 200, R"({"content":[{"text":{"a":1}}]})", false,
       "echo: no text in response"},
      {"prose before the JSON", 200, answer_with("Here you go: {\"a\":1}"), false,
       "echo: parse model json: ..."},
      {"unknown fence tag", 200, answer_with("```js\n{\"a\":1}\n```"), false,
       "echo: parse model json: ..."},
      {"empty model text", 200, answer_with("  "), false, "echo: parse model json: ..."},
      // Deep enough to exhaust a stack when the reply is copied on; refused instead.
      {"nesting too deep", 200, answer_with(std::string(100000, '[') + std::string(100000, ']')),
       false, "echo: parse model json: ..."},
  };
  for (const auto& c : cases) {
    TestServer srv;
    srv.reply("/v1/messages", c.status, c.body);
    srv.start();
    AppState state = state_with_proxy(srv.url() + "/v1/messages");
    if (c.direct) state.set_api_key(kKey);
    auto r = call_model(state, "s", "u", 10, srv.url() + "/v1/messages");
    ASSERT_FALSE(r) << c.name;
    const std::string text = r.error().text();
    if (c.expect.ends_with("...")) {
      std::string prefix = c.expect.substr(0, c.expect.size() - 3);
      EXPECT_TRUE(text.starts_with(prefix) && text.size() > prefix.size())
          << c.name << ": " << text;
    } else {
      EXPECT_EQ(text, c.expect) << c.name;
    }
    EXPECT_EQ(text.find(kKey), std::string::npos) << c.name;
    EXPECT_EQ(srv.seen().size(), 1u) << c.name;
  }
}

TEST(ModelFailures, UnreadableBodyIsEmptyOnErrorAndADecodeFailureOnSuccess) {
  struct Case {
    int status;
    std::string expect;
  } cases[] = {{500, "echo: proxy 500 Internal Server Error: "}, {200, "echo: proxy decode: "}};
  for (const auto& c : cases) {
    TestServer srv;
    srv.truncated("/v1/messages", c.status);
    srv.start();
    AppState state = state_with_proxy(srv.url() + "/v1/messages");
    auto r = call_model(state, "s", "u", 10);
    ASSERT_FALSE(r);
    if (c.status == 500) {
      EXPECT_EQ(r.error().text(), c.expect);
    } else {
      EXPECT_TRUE(r.error().text().starts_with(c.expect)) << r.error().text();
      EXPECT_GT(r.error().text().size(), c.expect.size());
    }
  }
}

TEST(ModelFailures, NoRequestPossibleGivesHttpText) {
  struct Case {
    const char* name;
    std::string proxy;
    std::optional<std::string> key;
  } cases[] = {
      {"empty proxy setting", "", std::nullopt},
      {"proxy not a URL", "proxy.example/v1/messages", std::nullopt},
      {"nothing listening", closed_port_url() + "/v1/messages", std::nullopt},
      {"key that cannot be a header", "", std::string("sk-ant\nX-Evil: 1")},
  };
  for (const auto& c : cases) {
    TestServer direct;
    direct.reply("/v1/messages", 200, answer_with("{}"));
    direct.start();
    AppState state = state_with_proxy(c.proxy);
    if (c.key) state.set_api_key(*c.key);
    auto r = call_model(state, "s", "u", 10, direct.url() + "/v1/messages");
    ASSERT_FALSE(r) << c.name;
    // The text names the service that was asked: the user's own key, or the proxy.
    EXPECT_TRUE(r.error().text().starts_with(c.key ? "echo: own key http: " : "echo: proxy http: "))
        << r.error().text();
    EXPECT_EQ(r.error().text().find("sk-ant"), std::string::npos) << c.name;
    EXPECT_TRUE(direct.seen().empty()) << c.name;
    // A failed call leaves the key slot as it was.
    EXPECT_EQ(state.get_api_key(), c.key) << c.name;
  }
}

TEST(ModelText, FencesAndWhiteSpaceAreStripped) {
  struct Case {
    std::string model_text;
    std::string cleaned;
  } cases[] = {
      {"```json\n{\"a\":1}\n```", "{\"a\":1}"},
      {"```\n[1,2]\n```", "[1,2]"},
      {"\xE2\x80\x83\n ```json```json{\"a\":1}``````\t\xE3\x80\x80", "{\"a\":1}"},
      {"```json\n\"just a string\"\n```", "\"just a string\""},
      {"42", "42"},
      {"Sure!\n```json\n{}\n```", "Sure!\n```json\n{}"},
      {"```JSON\n{}\n```", "JSON\n{}"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_model_text(c.model_text), c.cleaned) << c.model_text;

  // And through the client, the cleaned text is parsed whatever its JSON type.
  struct Through {
    std::string model_text;
    Json value;
  } through[] = {
      {"```json\n{\"a\":1}\n```", Json{{"a", 1}}},
      {"```\n[1,2]\n```", Json::parse("[1,2]")},
      {"\"bare\"", Json("bare")},
      {"  3.5 ", Json(3.5)},
  };
  for (const auto& t : through) {
    TestServer srv;
    srv.reply("/v1/messages", 200, answer_with(t.model_text));
    srv.start();
    AppState state = state_with_proxy(srv.url() + "/v1/messages");
    auto r = call_model(state, "s", "u", 10);
    ASSERT_TRUE(r) << t.model_text << ": " << r.error().text();
    EXPECT_EQ(*r, t.value);
  }
}

TEST(Readings, EachCommandSendsItsLeadInPromptAndBudget) {
  struct Case {
    const char* cmd;
    const char* arg;
    std::string_view prompt;
    std::string user;
    unsigned max_tokens;
  } cases[] = {
      {"mirror_reflect", "passage", prompts::kMirror,
       "Here is the passage. Reflect it back to me as a mirror.\n\n---\n\n", 1000},
      {"dream_interpret", "passage", prompts::kDream, "Here is the dream. Attend to it.\n\n---\n\n",
       1500},
      {"float_anonymize", "passage", prompts::kFloat,
       "Here is the passage. Produce essence + full anonymized version, then list what you "
       "removed.\n\n---\n\n",
       2000},
      {"voice_reading", "summary", prompts::kVoice, "Here is the structured profile.\n\n", 500},
  };
  // Passages are sent verbatim: empty, with separators and fences, untrimmed.
  const std::string passages[] = {"", "  a --- b\n```json\n{}\n```  "};
  for (const auto& c : cases) {
    for (const auto& passage : passages) {
      TestServer srv;
      srv.reply("/v1/messages", 200, answer_with("{\"text\":\"You write plainly.\"}"));
      srv.start();
      AppState state = state_with_proxy(srv.url() + "/v1/messages");
      Answer a = call(state, c.cmd, {{c.arg, passage}});
      ASSERT_TRUE(a.ok) << c.cmd << ": " << a.error;
      EXPECT_EQ(a.value, Json({{"text", "You write plainly."}}));  // the object, not the text
      auto seen = srv.seen();
      ASSERT_EQ(seen.size(), 1u);
      Json body = Json::parse(seen[0].body);
      EXPECT_EQ(body["system"], std::string(c.prompt)) << c.cmd;
      EXPECT_EQ(body["max_tokens"], c.max_tokens) << c.cmd;
      EXPECT_EQ(body["messages"][0]["content"], c.user + passage) << c.cmd;
    }
    AppState state = state_with_proxy("");
    Answer refused = call(state, c.cmd, {{c.arg, 5}});
    EXPECT_FALSE(refused.ok);
    EXPECT_NE(refused.error.find(c.cmd), std::string::npos);
    EXPECT_NE(refused.error.find(c.arg), std::string::npos);
  }
}

TEST(Readings, RepliesOutsideTheSchemaPassUnchanged) {
  const char* replies[] = {
      R"({"image":"a door","lenses":[{"who":"a","lens":"b"},{"who":"c","lens":"d"}]})",
      R"({"image":"x","lenses":[{"who":"1","lens":"1"},{"who":"2","lens":"2"},{"who":"3","lens":"3"},{"who":"4","lens":"4"}]})",
      R"({"essence":"same","full":"same","redactions":["a city"]})",
      R"("only a string")",
  };
  for (const char* reply : replies) {
    TestServer srv;
    srv.reply("/v1/messages", 200, answer_with(reply));
    srv.start();
    AppState state = state_with_proxy(srv.url() + "/v1/messages");
    Answer a = call(state, "dream_interpret", {{"passage", "a door in the sea"}});
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_EQ(a.value, Json::parse(reply));
  }
}

TEST(Prompts, EachCarriesItsInstructionAndATemplateOfTheReplyShape) {
  const std::string shape =
      "Respond ONLY with a JSON object (no preamble, no markdown fences, no commentary outside the "
      "JSON) with this exact shape:\n{";
  struct Case {
    std::string_view prompt;
    std::string instruction;
    std::vector<std::string> keys;
    std::vector<std::string> phrases;  // must appear, in this order
  } cases[] = {
      {prompts::kMirror,
       shape,
       {"what_i_hear", "pattern", "tension", "question", "reflection"},
       {"a Mirror", "not a therapist", "Never tell the writer what to do", shape, "3 to 5"}},
      {prompts::kDream,
       shape,
       {"image", "lenses", "shadow", "waking_thread", "question"},
       {"a Dream Companion", "Carl Jung", "James Hillman", "Robert Bosnak", "somatic dreamwork",
        "Two rules above all others", "1. Never tell the dreamer what the dream means",
        "2. Treat images as alive", shape, "Indigenous, Islamic or Buddhist"}},
      {prompts::kFloat,
       shape,
       {"essence", "full", "redactions"},
       {"PART 1 \xE2\x80\x94 DISTILL THE ESSENCE.",
        "PART 2 \xE2\x80\x94 ANONYMIZE THE FULL PASSAGE.", "'a city by the water'",
        "PART 3 \xE2\x80\x94 REPORT WHAT YOU REMOVED.", "\"1 personal name\"",
        "\"a relationship label that could identify\"",
        "\"reduced significantly because identifying details were structural\"", shape,
        "at least one redaction"}},
      {prompts::kVoice,
       "Respond ONLY with a JSON object (no preamble, no markdown fences):\n{",
       {"text"},
       {"a Voice Reader", "RULES:", "'your beautiful voice'", "EB Garamond", "'cognitive density'",
        "\"you write like\"", "\"your sentences cluster near\"",
        "\"your voice shares territory with\"", "Respond ONLY"}},
  };
  for (const auto& c : cases) {
    size_t at = 0;
    for (const auto& phrase : c.phrases) {
      size_t hit = c.prompt.find(phrase, at);
      ASSERT_NE(hit, std::string_view::npos) << "missing or out of order: " << phrase;
      at = hit + phrase.size();
    }
    auto tmpl = template_of(c.prompt);
    ASSERT_TRUE(tmpl.is_object());
    std::vector<std::string> keys;
    for (const auto& [k, v] : tmpl.items()) {
      keys.push_back(k);
      EXPECT_TRUE(v.is_string() || v.is_array()) << k;
    }
    EXPECT_EQ(keys, c.keys);
    // The template sits right after the instruction.
    EXPECT_NE(c.prompt.find(c.instruction), std::string_view::npos);
  }
  // Arrays are shown as lists of placeholders; the dream's lenses name their three authors.
  EXPECT_EQ(template_of(prompts::kMirror)["what_i_hear"].size(), 3u);
  EXPECT_EQ(template_of(prompts::kFloat)["redactions"].size(), 3u);
  auto lenses = template_of(prompts::kDream)["lenses"];
  ASSERT_EQ(lenses.size(), 3u);
  EXPECT_EQ(lenses[0]["who"], "Carl Jung");
  EXPECT_EQ(lenses[1]["who"], "James Hillman");
  EXPECT_EQ(lenses[2]["who"], "Robert Bosnak");
  for (const auto& lens : lenses) EXPECT_TRUE(lens["lens"].is_string());
}

TEST(UsageStatus, UsageUrlReplacesEveryMessagesPath) {
  struct Case {
    const char* proxy;
    const char* usage;
  } cases[] = {
      {"https://p.example/v1/messages", "https://p.example/v1/usage"},
      {"https://p.example/v1/messages/", "https://p.example/v1/usage/"},
      {"https://p.example/a/v1/messages?x=/v1/messages",
       "https://p.example/a/v1/usage?x=/v1/usage"},
      {"https://p.example/other", "https://p.example/other"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(usage_url(c.proxy), c.usage);
}

TEST(UsageStatus, OnlyAStrictUsageObjectIsPassedOn) {
  struct Case {
    const char* body;
    bool ok;
  } cases[] = {
      {R"({"used":3,"limit":20,"resets_in_seconds":3600})", true},
      {R"( {"used":0,"limit":4294967295,"resets_in_seconds":18446744073709551615} )", true},
      {R"({"used":3,"limit":20})", false},
      {R"({"used":-1,"limit":20,"resets_in_seconds":1})", false},
      {R"({"used":1.5,"limit":20,"resets_in_seconds":1})", false},
      {R"({"used":1.0,"limit":20,"resets_in_seconds":1})", false},
      {R"({"used":1,"limit":4294967296,"resets_in_seconds":1})", false},
      {R"({"used":1,"limit":2,"resets_in_seconds":18446744073709551616})", false},
      {R"({"used":"1","limit":2,"resets_in_seconds":3})", false},
      {R"({"used":1,"limit":2,"resets_in_seconds":3} x)", false},
      {R"({"used":1,"used":2,"limit":2,"resets_in_seconds":3})", false},
      {R"([1,2,3])", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_proxy_usage(c.body).has_value(), c.ok) << c.body;
}

TEST(UsageStatus, ProxyModeAsksTheUsagePathAndPassesOnThreeMembers) {
  TestServer proxy;
  proxy.reply("/v1/usage", 200,
              R"({"used":3,"limit":20,"resets_in_seconds":3600,"window_seconds":86400})");
  proxy.start();
  AppState state = state_with_proxy(proxy.url() + "/v1/messages");
  Answer a = call(state, "intelligence_status", Json::object());
  ASSERT_TRUE(a.ok);
  EXPECT_EQ(a.value.dump(),
            R"({"mode":"proxy","proxy_url":")" + proxy.url() +
                R"(/v1/messages","proxy_usage":{"limit":20,"resets_in_seconds":3600,"used":3},)"
                R"("route":"remote"})");
  auto seen = proxy.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "GET");
  EXPECT_EQ(seen[0].target, "/v1/usage");
  EXPECT_FALSE(seen[0].has("x-api-key"));
}

TEST(UsageStatus, NeverFailsAndAKeyMeansNoRequest) {
  TestServer proxy;
  proxy.reply("/v1/usage", 500, R"({"used":3,"limit":20,"resets_in_seconds":3600})");
  proxy.reply("/v1/other", 200, R"({"used":1,"limit":2,"resets_in_seconds":3})");
  proxy.start();
  struct Case {
    std::string proxy_url;
    std::optional<std::string> key;
    Json expect_usage;
    const char* mode;
  } cases[] = {
      {proxy.url() + "/v1/messages", std::nullopt, nullptr, "proxy"},  // 500
      {proxy.url() + "/v1/other", std::nullopt,
       Json::parse(R"({"limit":2,"resets_in_seconds":3,"used":1})"), "proxy"},  // byte order
      {"", std::nullopt, nullptr, "proxy"},
      {closed_port_url() + "/v1/messages", std::nullopt, nullptr, "proxy"},
      {proxy.url() + "/v1/other", kKey, nullptr, "vault_key"},
  };
  for (const auto& c : cases) {
    AppState state = state_with_proxy(c.proxy_url);
    if (c.key) state.set_api_key(*c.key);
    size_t before = proxy.seen().size();
    Answer a = call(state, "intelligence_status", Json::object());
    ASSERT_TRUE(a.ok) << c.proxy_url;
    EXPECT_EQ(a.value["mode"], c.mode);
    EXPECT_EQ(a.value.begin().key(), "mode");  // members in the documented order
    EXPECT_EQ(a.value["proxy_url"], c.proxy_url);
    EXPECT_EQ(a.value["proxy_usage"], c.expect_usage) << c.proxy_url;
    if (c.key) {
      EXPECT_EQ(proxy.seen().size(), before);
    }
  }
}

TEST(Limits, UsageGivesUpAfterThreeSeconds) {
  TestServer proxy;
  proxy.stall("/v1/usage");
  proxy.start();
  AppState state = state_with_proxy(proxy.url() + "/v1/messages");
  Answer a{};
  auto took = timed([&] { a = call(state, "intelligence_status", Json::object()); });
  ASSERT_TRUE(a.ok);
  EXPECT_TRUE(a.value["proxy_usage"].is_null());
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4500ms);
}

namespace {

// Readings submitted through a front door as the window sends them, their answers collected.
struct Answers {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Answer> got;
  FrontDoor::Deliver deliver() {
    return [this](Answer a) {
      std::lock_guard lock(mutex);
      got.push_back(std::move(a));
      cv.notify_all();
    };
  }
  bool wait_for(std::size_t n, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, limit, [&] { return got.size() >= n; });
  }
};

void wait_until_seen(const TestServer& server, std::size_t n) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (server.seen().size() < n && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(5ms);
}

}  // namespace

// The server never answers: the stop ends the transfer itself, and the reading's one answer says
// it was stopped, long before the server would have replied.
TEST(ReadingStop, EndsTheRequestUnderWayAndAnswersItOnceAsCancelled) {
  TestServer proxy;
  proxy.stall("/v1/messages");
  proxy.start();
  AppState state = state_with_proxy(proxy.url() + "/v1/messages");
  Answers answers;  // outlives the pool, whose tasks deliver into it
  WorkerPool pool(2);
  FrontDoor door(state, command_table(), pool);
  door.submit("mirror_reflect", Json{{"passage", "the river at dusk"}, {"id", "r-1"}},
              answers.deliver());
  door.submit("dream_interpret", Json{{"passage", "a house of water"}, {"id", "r-2"}},
              answers.deliver());
  wait_until_seen(proxy, 2);
  ASSERT_EQ(proxy.seen().size(), 2u);

  Answer stopped{};
  auto took = timed([&] {
    stopped = door.call("reading_cancel", Json{{"id", "r-1"}});
    answers.wait_for(1, 10s);
  });
  ASSERT_TRUE(stopped.ok) << stopped.error;
  EXPECT_LT(took, 2s);
  {
    std::lock_guard lock(answers.mutex);
    ASSERT_EQ(answers.got.size(), 1u) << "the other reading goes on";
    EXPECT_FALSE(answers.got[0].ok);
    EXPECT_EQ(answers.got[0].kind, ErrorKind::Cancelled);
    EXPECT_EQ(answers.got[0].error, "the reading was stopped");
  }

  // The other reading still gets its server's answer; the stopped one gets nothing late.
  proxy.release();
  ASSERT_TRUE(answers.wait_for(2, 10s));
  pool.wait_idle();
  std::lock_guard lock(answers.mutex);
  ASSERT_EQ(answers.got.size(), 2u);
  EXPECT_NE(answers.got[1].kind, ErrorKind::Cancelled) << answers.got[1].error;
}

// The stop and the reading run on different threads, so the stop may come first: the reading
// then sends nothing. Stops of ids that never ran or already ended are no error.
TEST(ReadingStop, AStopBeforeTheReadingStartsSendsNothing) {
  TestServer proxy;
  proxy.reply("/v1/messages", 200, answer_with("{\"ok\":true}"));
  proxy.start();
  AppState state = state_with_proxy(proxy.url() + "/v1/messages");
  ASSERT_TRUE(call(state, "reading_cancel", {{"id", "early"}}).ok);
  Answer a = call(state, "float_anonymize", {{"passage", "p"}, {"id", "early"}});
  EXPECT_EQ(a.kind, ErrorKind::Cancelled) << a.error;
  EXPECT_TRUE(proxy.seen().empty());

  // Once used, the early stop is gone: the same id reads again, and its stop afterwards is no
  // error.
  Answer b = call(state, "float_anonymize", {{"passage", "p"}, {"id", "early"}});
  EXPECT_TRUE(b.ok) << b.error;
  EXPECT_TRUE(call(state, "reading_cancel", {{"id", "early"}}).ok);
  EXPECT_TRUE(call(state, "mirror_reflect", {{"passage", "p"}}).ok) << "a reading without an id";

  for (const Json& id : {Json(""), Json(std::string(kMaxReadingIdBytes + 1, 'x')), Json(7)}) {
    EXPECT_EQ(call(state, "reading_cancel", {{"id", id}}).kind, ErrorKind::Args) << id;
    EXPECT_EQ(call(state, "mirror_reflect", {{"passage", "p"}, {"id", id}}).kind, ErrorKind::Args)
        << id;
  }
}
