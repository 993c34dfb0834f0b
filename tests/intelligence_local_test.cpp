// The reading route (sealed per vault) and readings from a model server on this machine, against
// in-process servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "intelligence/local_model.hpp"
#include "intelligence/prompts.hpp"
#include "net/http.hpp"
#include "net_test_server.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;

namespace {

// An OpenAI-compatible chat answer whose first choice carries `content`.
std::string chat_with(const std::string& content) {
  return Json{
      {"id", "chatcmpl-1"},
      {"object", "chat.completion"},
      {"choices", Json::array({Json{{"index", 0},
                                    {"message", {{"role", "assistant"}, {"content", content}}},
                                    {"finish_reason", "stop"}}})}}
      .dump();
}

std::string messages_with(const std::string& text) {
  return Json{{"content", Json::array({Json{{"type", "text"}, {"text", text}}})}}.dump();
}

const Json kMirror = {{"what_i_hear", {"the kettle", "the window"}},
                      {"pattern", "p"},
                      {"tension", "t"},
                      {"question", "q"},
                      {"reflection", "r"}};

struct ReadingCase {
  const char* cmd;
  const char* arg;
};
constexpr ReadingCase kReadings[] = {{"mirror_reflect", "passage"},
                                     {"dream_interpret", "passage"},
                                     {"float_anonymize", "passage"},
                                     {"voice_reading", "summary"}};

// A vault in a fresh HOME, a stand-in proxy that records what reaches it, and a local server.
class LocalRoute : public ::testing::Test {
 protected:
  LocalRoute() {
    proxy.reply("/v1/messages", 200, messages_with(kMirror.dump()));
    proxy.reply("/v1/usage", 200, R"({"used":1,"limit":20,"resets_in_seconds":60})");
    proxy.start();
    state = std::make_unique<AppState>(
        ServerSettings{"http://127.0.0.1:9", "http://127.0.0.1:9", proxy.url() + "/v1/messages"});
  }

  Answer call(const std::string& name, Json args = Json::object()) {
    return dispatch(*state, command_table(), name, std::move(args));
  }
  Json ok(const std::string& name, Json args = Json::object()) {
    Answer a = call(name, std::move(args));
    EXPECT_TRUE(a.ok) << name << ": " << a.error;
    return a.value;
  }
  void unlock() { ok("vault_unlock", {{"passphrase", "correct horse"}}); }
  void use_local(const std::string& url, const std::string& model = "tiny:1b") {
    ok("intelligence_route_set", {{"route", "local"}, {"local_url", url}, {"local_model", model}});
  }

  ScopedHome home;
  CheapKdf cheap;
  TestServer proxy;
  std::unique_ptr<AppState> state;
};

}  // namespace

TEST_F(LocalRoute, RouteIsSealedPerVaultAndOutlivesTheLock) {
  unlock();
  // A vault that names no route reads as it always has.
  EXPECT_EQ(ok("intelligence_route"), Json({{"route", "remote"}}));
  use_local("http://localhost:11434/", "llama3.2:3b");
  const Json local = {
      {"route", "local"}, {"local_url", "http://localhost:11434"}, {"local_model", "llama3.2:3b"}};
  EXPECT_EQ(ok("intelligence_route"), local);

  const std::string sealed = read_file(home.vault() / "intelligence.vrj");
  EXPECT_EQ(sealed.find("llama3.2"), std::string::npos);
  EXPECT_EQ(sealed.find("localhost"), std::string::npos);

  // A new process opening the same vault reads it back.
  AppState fresh(ServerSettings{"", "", proxy.url() + "/v1/messages"});
  EXPECT_EQ(dispatch(fresh, command_table(), "intelligence_route", Json::object()).value,
            Json({{"route", "remote"}}));
  ok("vault_lock");
  ASSERT_TRUE(
      dispatch(fresh, command_table(), "vault_unlock", {{"passphrase", "correct horse"}}).ok);
  EXPECT_EQ(dispatch(fresh, command_table(), "intelligence_route", Json::object()).value, local);
  dispatch(fresh, command_table(), "vault_lock", Json::object());

  // Locked, readings follow the vault last opened; setting one needs the vault.
  EXPECT_EQ(ok("intelligence_route"), local);
  Answer locked = call("intelligence_route_set", {{"route", "off"}});
  EXPECT_EQ(locked.error, "locked");

  // Another vault (another HOME) has its own route.
  {
    ScopedHome other;
    AppState there(ServerSettings{"", "", proxy.url() + "/v1/messages"});
    ASSERT_TRUE(dispatch(there, command_table(), "vault_unlock", {{"passphrase", "x"}}).ok);
    EXPECT_EQ(dispatch(there, command_table(), "intelligence_route", Json::object()).value,
              Json({{"route", "remote"}}));
    dispatch(there, command_table(), "vault_lock", Json::object());
  }

  // The wipe takes the route with the vault.
  unlock();
  ok("intelligence_route_set", {{"route", "off"}});
  ok("vault_wipe");
  EXPECT_FALSE(std::filesystem::exists(home.vault() / "intelligence.vrj"));
  EXPECT_EQ(ok("intelligence_route"), Json({{"route", "remote"}}));
}

TEST_F(LocalRoute, ARouteIsKeptByAReSealAndComesBackWithItsBackup) {
  unlock();
  use_local("http://127.0.0.1:11434", "tiny:1b");
  const Json local = ok("intelligence_route");
  const std::string name = ok("vault_backup_now").get<std::string>();
  ok("intelligence_route_set", {{"route", "off"}});

  // The archive holds the route as it was then.
  ok("vault_backup_restore", {{"name", name}});
  unlock();
  EXPECT_EQ(ok("intelligence_route"), local);

  // Moved to the new key with the other stores: it still opens after the next unlock.
  ok("vault_reseal");
  ok("vault_lock");
  unlock();
  EXPECT_EQ(ok("intelligence_route"), local);
}

TEST_F(LocalRoute, AStoredRouteThatDoesNotOpenSendsNothing) {
  unlock();
  use_local("http://127.0.0.1:9");
  write_file(home.vault() / "intelligence.vrj", std::string(60, 'x'));
  Answer a = call("mirror_reflect", {{"passage", "p"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(a.kind, ErrorKind::Vault) << a.error;
  EXPECT_TRUE(proxy.seen().empty());
}

TEST(LoopbackAddress, OnlyThisMachineIsAccepted) {
  struct Case {
    const char* given;
    const char* base;  // nullptr: refused
  } cases[] = {
      {"127.0.0.1:11434", "http://127.0.0.1:11434"},
      {" http://localhost:8080/ ", "http://localhost:8080"},
      {"http://[::1]:1234/v1", "http://[::1]:1234/v1"},
      {"HTTP://LocalHost:1234", "http://localhost:1234"},
      {"https://127.0.0.1:8443", "https://127.0.0.1:8443"},
      {"http://10.0.0.7:11434", nullptr},
      {"http://192.168.1.20:8080", nullptr},
      {"http://0.0.0.0:8080", nullptr},
      {"http://[::2]:8080", nullptr},
      {"models.example:11434", nullptr},
      {"http://127.0.0.1.nip.example:8080", nullptr},
      {"http://localhost.example", nullptr},
      // The host is the one after the user part: this one connects to models.example.
      {"http://localhost:80@models.example", nullptr},
      {"http://user@127.0.0.1:8080", nullptr},
      {"http://127.0.0.1:8080/?next=x", nullptr},
      {"ftp://127.0.0.1", nullptr},
      {"file:///etc/passwd", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto got = net::loopback_base_url(c.given);
    if (c.base) {
      ASSERT_TRUE(got) << c.given << ": " << got.error();
      EXPECT_EQ(*got, c.base) << c.given;
    } else {
      EXPECT_FALSE(got) << c.given << " accepted as " << *got;
    }
  }
}

TEST_F(LocalRoute, ARemoteAddressIsRefusedByEveryCommandThatTakesOne) {
  unlock();
  const std::string away = "http://192.168.1.20:11434";
  Answer set = call("intelligence_route_set",
                    {{"route", "local"}, {"local_url", away}, {"local_model", "m"}});
  EXPECT_EQ(set.kind, ErrorKind::Args);
  EXPECT_NE(set.error.find("only an address on this machine"), std::string::npos) << set.error;
  EXPECT_NE(set.error.find("would receive the journal"), std::string::npos) << set.error;
  EXPECT_EQ(call("intelligence_local_models", {{"local_url", away}}).kind, ErrorKind::Args);
  EXPECT_EQ(call("intelligence_local_test", {{"local_url", away}, {"local_model", "m"}}).kind,
            ErrorKind::Args);
  // A local route needs both its address and its model; the route kept is the one before.
  EXPECT_EQ(call("intelligence_route_set", {{"route", "local"}, {"local_model", "m"}}).kind,
            ErrorKind::Args);
  EXPECT_EQ(call("intelligence_route_set", {{"route", "local"}, {"local_url", "127.0.0.1:1"}}).kind,
            ErrorKind::Args);
  EXPECT_EQ(call("intelligence_route_set", {{"route", "elsewhere"}}).kind, ErrorKind::Args);
  EXPECT_EQ(ok("intelligence_route"), Json({{"route", "remote"}}));
}

TEST_F(LocalRoute, OffRefusesEveryReadingAndAsksNothing) {
  unlock();
  ok("api_key_set", {{"key", "sk-ant-test"}});  // neither the key nor the proxy is used
  ok("intelligence_route_set", {{"route", "off"}});
  auto refuse_all = [&] {
    for (const auto& r : kReadings) {
      Answer a = call(r.cmd, {{r.arg, "a passage"}});
      EXPECT_FALSE(a.ok) << r.cmd;
      EXPECT_EQ(a.kind, ErrorKind::Args) << r.cmd;
      EXPECT_EQ(a.error, std::string(r.cmd) + ": readings are off \xE2\x80\x94 Local Only");
    }
  };
  refuse_all();
  Json status = ok("intelligence_status");
  EXPECT_EQ(status["route"], "off");
  EXPECT_TRUE(status["proxy_usage"].is_null());
  ok("vault_lock");
  refuse_all();  // the locked window keeps the vault's choice
  EXPECT_TRUE(proxy.seen().empty());

  // Back to remote, the same readings reach the proxy again.
  unlock();
  ok("intelligence_route_set", {{"route", "remote"}});
  ok("api_key_clear");
  EXPECT_TRUE(call("mirror_reflect", {{"passage", "p"}}).ok);
  EXPECT_EQ(proxy.seen().size(), 1u);
}

TEST_F(LocalRoute, EachReadingGoesToTheLocalServerInItsOwnShape) {
  TestServer local;
  local.reply("/v1/chat/completions", 200, chat_with("{\"text\":\"You write plainly.\"}"));
  local.start();
  unlock();
  ok("api_key_set", {{"key", "sk-ant-test"}});
  use_local(local.url() + "/v1");  // a base given with its /v1 gets no second one

  struct Expect {
    std::string_view prompt;
    unsigned max_tokens;
  } expect[] = {{prompts::kMirror, 1000},
                {prompts::kDream, 1500},
                {prompts::kFloat, 2000},
                {prompts::kVoice, 500}};
  for (std::size_t i = 0; i < std::size(kReadings); ++i) {
    Answer a = call(kReadings[i].cmd, {{kReadings[i].arg, "the kettle sang"}});
    ASSERT_TRUE(a.ok) << kReadings[i].cmd << ": " << a.error;
    EXPECT_EQ(a.value, Json({{"text", "You write plainly."}}));
  }
  auto seen = local.seen();
  ASSERT_EQ(seen.size(), 4u);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].target, "/v1/chat/completions");
    EXPECT_FALSE(seen[i].has("x-api-key"));  // the user's key is for the remote model only
    Json body = Json::parse(seen[i].body);
    std::vector<std::string> keys;
    for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"model", "messages", "max_tokens", "temperature",
                                              "stream"}));
    EXPECT_EQ(body["model"], "tiny:1b");
    EXPECT_EQ(body["stream"], false);
    EXPECT_EQ(body["max_tokens"], expect[i].max_tokens);
    ASSERT_EQ(body["messages"].size(), 2u);
    EXPECT_EQ(body["messages"][0], Json({{"role", "system"}, {"content", expect[i].prompt}}));
    EXPECT_EQ(body["messages"][1]["role"], "user");
    EXPECT_TRUE(body["messages"][1]["content"].get<std::string>().ends_with("the kettle sang"));
  }
  EXPECT_TRUE(proxy.seen().empty());
}

TEST_F(LocalRoute, ReplyContentIsCleanedAndParsedAsTheRemotePathDoes) {
  const std::string texts[] = {
      "```json\n{\"a\":1}\n```",
      "```\n[1,2]\n```",
      "\xE2\x80\x83\n ```json```json{\"a\":1}``````\t\xE3\x80\x80",
      "\"bare\"",
      "  3.5 ",
      "```JSON\n{}\n```",
      "Sure!\n```json\n{}\n```",
  };
  unlock();
  for (const auto& text : texts) {
    TestServer remote, local;
    remote.reply("/v1/messages", 200, messages_with(text));
    local.reply("/v1/chat/completions", 200, chat_with(text));
    remote.start();
    local.start();
    AppState remote_state(ServerSettings{"", "", remote.url() + "/v1/messages"});
    Answer want = dispatch(remote_state, command_table(), "voice_reading", {{"summary", "s"}});
    use_local(local.url());
    Answer got = call("voice_reading", {{"summary", "s"}});
    EXPECT_EQ(got.ok, want.ok) << text;
    if (want.ok) {
      EXPECT_EQ(got.value, want.value) << text;
      EXPECT_EQ(local.seen().size(), 1u) << text;
    } else {
      EXPECT_EQ(got.error, want.error) << text;  // the same "echo: parse model json: ..."
    }
  }
}

TEST_F(LocalRoute, BrokenJsonIsAskedForOnceMoreThenFailsWithTheModelsText) {
  std::atomic<int> broken_left{1};
  TestServer local;
  local.http().Post("/v1/chat/completions", [&](const httplib::Request& q, httplib::Response& r) {
    local.record(q);
    const bool broken = broken_left.fetch_sub(1) > 0;
    r.set_content(chat_with(broken ? "Here you go: {\"what_i_hear\": [" : kMirror.dump()),
                  "application/json");
  });
  local.start();
  unlock();
  use_local(local.url());

  Answer a = call("mirror_reflect", {{"passage", "the kettle sang"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_EQ(a.value, kMirror);
  auto seen = local.seen();
  ASSERT_EQ(seen.size(), 2u);
  const std::string first = Json::parse(seen[0].body)["messages"][1]["content"];
  const std::string again = Json::parse(seen[1].body)["messages"][1]["content"];
  EXPECT_TRUE(again.starts_with(first));
  EXPECT_NE(again.find("parse model json: "), std::string::npos) << again;
  EXPECT_TRUE(again.ends_with("Reply with valid JSON only.")) << again;

  // Broken twice: a failure with the model's own text beside it, and no third request.
  broken_left = 2;
  Answer b = call("mirror_reflect", {{"passage", "the kettle sang"}});
  EXPECT_FALSE(b.ok);
  EXPECT_EQ(b.kind, ErrorKind::Model);
  EXPECT_TRUE(b.error.starts_with("echo: parse model json: ")) << b.error;
  EXPECT_EQ(b.details, "Here you go: {\"what_i_hear\": [");
  Json wire = Json::object();
  put_answer(wire, b);
  EXPECT_EQ(wire["details"], "Here you go: {\"what_i_hear\": [");
  EXPECT_EQ(local.seen().size(), 4u);
}

TEST_F(LocalRoute, LocalFailuresKeepTheirKindAndSayWhere) {
  TestServer local;
  local.reply("/v1/chat/completions", 500, "model not loaded");
  local.start();
  unlock();
  use_local(local.url());
  Answer a = call("dream_interpret", {{"passage", "p"}});
  EXPECT_EQ(a.kind, ErrorKind::Model);
  EXPECT_EQ(a.error, "echo: local model 500 Internal Server Error: model not loaded");

  use_local(closed_port_url());
  Answer b = call("dream_interpret", {{"passage", "p"}});
  EXPECT_EQ(b.kind, ErrorKind::Model);
  EXPECT_TRUE(b.error.starts_with("echo: local model http: ")) << b.error;
  EXPECT_TRUE(proxy.seen().empty());
}

TEST_F(LocalRoute, StatusAndModelListOfTheLocalServer) {
  TestServer local;
  local.reply("/v1/models", 200,
              R"({"object":"list","data":[{"id":"tiny:1b"},{"id":"llama3.2:3b"},{"x":1}]})");
  local.start();
  unlock();
  use_local(local.url());
  Json status = ok("intelligence_status");
  EXPECT_EQ(status["route"], "local");
  EXPECT_TRUE(status["proxy_usage"].is_null());
  EXPECT_EQ(status["local"]["url"], local.url());
  EXPECT_EQ(status["local"]["model"], "tiny:1b");
  EXPECT_EQ(status["local"]["reachable"], true);
  EXPECT_EQ(status["local"]["models"], Json({"tiny:1b", "llama3.2:3b"}));
  EXPECT_TRUE(proxy.seen().empty());  // no usage asked of the proxy under the local route

  EXPECT_EQ(ok("intelligence_local_models", {{"local_url", local.url()}})["models"].size(), 2u);
  Json closed = ok("intelligence_local_models", {{"local_url", closed_port_url()}});
  EXPECT_EQ(closed["reachable"], false);
  EXPECT_TRUE(closed["models"].empty());
  EXPECT_TRUE(closed["error"].is_string());
}

TEST_F(LocalRoute, TheSettingsTestReadsOnceAndTimesIt) {
  TestServer local;
  local.reply("/v1/chat/completions", 200, chat_with("{\"text\":\"short\"}"));
  local.start();
  // Before any route is chosen, and whatever the route is: only the given local server is asked.
  Json r = ok("intelligence_local_test", {{"local_url", local.url()}, {"local_model", "tiny:1b"}});
  EXPECT_EQ(r["reading"], Json({{"text", "short"}}));
  EXPECT_TRUE(r["ms"].is_number_integer());
  ASSERT_EQ(local.seen().size(), 1u);
  EXPECT_EQ(Json::parse(local.seen()[0].body)["messages"][0]["content"], prompts::kVoice);
  EXPECT_TRUE(proxy.seen().empty());
}

// A stop reaches a local model's request too: the server holds it, the stop ends it.
TEST_F(LocalRoute, AStopEndsALocalReadingUnderWay) {
  TestServer local;
  local.stall("/v1/chat/completions");
  local.start();
  unlock();
  use_local(local.url());
  Answer a{};
  std::thread reading([&] { a = call("voice_reading", {{"summary", "s"}, {"id", "local-1"}}); });
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (local.seen().empty() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto took = timed([&] {
    EXPECT_TRUE(call("reading_cancel", {{"id", "local-1"}}).ok);
    reading.join();
  });
  EXPECT_LT(took, std::chrono::seconds(2));
  EXPECT_EQ(a.kind, ErrorKind::Cancelled) << a.error;
  EXPECT_EQ(local.seen().size(), 1u) << "a stopped reading is not asked again";
  EXPECT_TRUE(proxy.seen().empty());
}
