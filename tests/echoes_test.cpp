/*
 * Runs the echo commands by name and follows a fragment to one of its ends: taken by the server,
 * sealed in the outbox of the open vault, or dropped when the vault is locked. Tests that share a
 * fragment work in a ScopedHome and, except for the locked case, open the vault first, then read
 * the outbox back with outbox_of and split it with lines_of. A new AppState on the same home sees
 * what earlier ones queued, so several servers can be tried against one outbox. The feed test only
 * reads and opens no vault.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <thread>

#include "echoes/echoes.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "net_test_server.hpp"
#include "support/testing.hpp"
#include "vault/side_stores.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;
using namespace std::chrono_literals;

namespace {

AppState state_with_echo(const std::string& echo) {
  return AppState(ServerSettings{echo, "http://127.0.0.1:9", "http://127.0.0.1:9"});
}

Answer call(AppState& state, const std::string& cmd, const Json& args) {
  return dispatch(state, command_table(), cmd, args);
}

// Refused shares are kept in the open vault: every test that queues opens one (cheaply).
void open_vault(AppState& state) {
  // static, so a single object is made at the first call and lasts to the end of the run, covering
  // the unlocks of later tests too.
  static CheapKdf cheap;
  Answer a = call(state, "vault_unlock", {{"passphrase", "pw"}});
  ASSERT_TRUE(a.ok) << a.error;
}

// A failed read returns an empty string, just like an empty outbox, so the failure is recorded
// here as well. The error text is built only when the check fails, when error() is there to read.
std::string outbox_of(AppState& state) {
  auto text = with_open_vault(state, [](const VaultSession& s) { return outbox_read(s); });
  EXPECT_TRUE(text) << text.error().text();
  return text ? *text : std::string();
}

// Marks a last line without its LF, so it cannot be mistaken for a complete record: "a\nb" gives a
// and b<no LF>, while "a\n" gives just a. Empty text gives no lines.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t nl = text.find('\n', at);
    if (nl == std::string::npos) {
      out.push_back(text.substr(at) + "<no LF>");
      break;
    }
    out.push_back(text.substr(at, nl - at));
    at = nl + 1;
  }
  return out;
}

}  // namespace

TEST(EchoShare, AcceptedShareSendsTheBodyAndQueuesNothing) {
  ScopedHome home;
  TestServer srv;
  srv.reply("/v1/echo/submit-unauthenticated", 201, "");
  srv.start();
  AppState state = state_with_echo(srv.url());
  open_vault(state);
  struct Case {
    Json args;
    std::string body;
  } cases[] = {
      {{{"essence", "a \"quiet\"\nline"}, {"full", "the whole"}},
       R"({"essence":"a \"quiet\"\nline","full":"the whole"})"},
      {{{"essence", "e"}, {"full", nullptr}}, R"({"essence":"e","full":null})"},
  };
  for (const auto& c : cases) {
    Answer a = call(state, "echo_share", c.args);
    ASSERT_TRUE(a.ok) << a.error;
    EXPECT_TRUE(a.value.is_null());
  }
  auto seen = srv.seen();
  ASSERT_EQ(seen.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(seen[i].method, "POST");
    EXPECT_EQ(seen[i].body, cases[i].body);
    EXPECT_EQ(seen[i].header("content-type"), "application/json");
  }
  EXPECT_EQ(outbox_of(state), "");
  EXPECT_FALSE(std::filesystem::exists(home.vault() / "pending_floats.vrj"));
}

TEST(EchoShare, WhatTheServerDoesNotTakeGoesToTheOutboxAsOneLine) {
  ScopedHome home;
  TestServer srv;
  srv.reply("/500/v1/echo/submit-unauthenticated", 500, "{}");
  srv.start();
  const std::string servers[] = {
      srv.url() + "/500",  // 500
      srv.url(),           // 404: nothing registered there
      srv.url() + "/",     // double slash, still 404
      closed_port_url(),   // nothing listening
      "",                  // empty setting
      "not a url",         // malformed setting
  };
  const auto t0 = std::time(nullptr);
  for (const auto& server : servers) {
    // A new state for each server, but the same home and passphrase, so the six lines gather in
    // one outbox. A share that was not taken still answers null, as a published one does.
    AppState state = state_with_echo(server);
    open_vault(state);
    Answer a = call(state, "echo_share",
                    {{"essence", "line one\nline two \xF0\x9F\x8C\x8A"}, {"full", nullptr}});
    ASSERT_TRUE(a.ok) << server << ": " << a.error;
    EXPECT_TRUE(a.value.is_null());
  }
  const auto t1 = std::time(nullptr);

  AppState state = state_with_echo("");
  open_vault(state);
  auto lines = lines_of(outbox_of(state));
  ASSERT_EQ(lines.size(), std::size(servers));
  // The window tells a kept fragment from a published one by this count.
  Answer count = call(state, "echo_outbox_count", Json::object());
  ASSERT_TRUE(count.ok) << count.error;
  EXPECT_EQ(count.value, Json({{"queued", std::size(servers)}}));
  for (const auto& line : lines) {
    // In the raw string \n is a backslash and an n: the line break in the essence is escaped,
    // which keeps the record on one line, while the emoji stays as its four UTF-8 bytes.
    ASSERT_TRUE(line.starts_with(R"({"essence":"line one\nline two )"
                                 "\xF0\x9F\x8C\x8A"
                                 R"(","full":null,"queued_at":)"))
        << line;
    auto record = Json::parse(line);
    auto at = record["queued_at"].get<std::int64_t>();
    EXPECT_GE(at, t0);
    EXPECT_LE(at, t1);
  }
  // Sealed beside the vault's other stores, private, and never in the clear.
  const auto sealed = home.vault() / "pending_floats.vrj";
  EXPECT_EQ(read_file(sealed).find("line one"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home.vault() / "pending_floats.jsonl"));
  struct stat st {};
  ASSERT_EQ(::stat(sealed.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(EchoShare, ConcurrentSharesNeverInterleaveOrGetLost) {
  ScopedHome home;
  AppState state = state_with_echo("");
  open_vault(state);
  // Each record is over 32 KiB, and 8 threads send 5 each. A lost update would leave fewer than 40
  // lines, and mixed writes would leave lines that do not parse. With the empty server setting the
  // shares end in the outbox.
  const std::string big(16 * 1024, 'x');
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i)
    threads.emplace_back([&, i] {
      for (int k = 0; k < 5; ++k)
        EXPECT_TRUE(
            call(state, "echo_share", {{"essence", std::to_string(i) + big}, {"full", big}}).ok);
    });
  for (auto& t : threads) t.join();
  auto lines = lines_of(outbox_of(state));
  ASSERT_EQ(lines.size(), 40u);
  for (const auto& line : lines) EXPECT_FALSE(Json::parse(line, nullptr, false).is_discarded());
}

// The caller gets the same null as for a published share, and the missing vault directory shows
// that nothing was created on the way.
TEST(EchoShare, WithTheVaultLockedAFragmentIsDroppedAndNothingWritten) {
  ScopedHome home;
  AppState state = state_with_echo("");
  Answer a = call(state, "echo_share", {{"essence", "e"}, {"full", "f"}});
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_TRUE(a.value.is_null());
  EXPECT_FALSE(std::filesystem::exists(home.vault()));
}

TEST(EchoShare, APlainOutboxIsSealedOnceAndGoesWithTheWipe) {
  ScopedHome home;
  const auto plain = home.vault() / "pending_floats.jsonl";
  {
    AppState first = state_with_echo("");
    open_vault(first);  // creates the vault
  }
  // What an earlier version left in the clear, the last line without its LF.
  write_file(plain,
             "{\"essence\":\"old one\",\"full\":null,\"queued_at\":1}\n"
             "{\"essence\":\"old two\",\"full\":null,\"queued_at\":2}");
  AppState state = state_with_echo("");
  open_vault(state);
  EXPECT_FALSE(std::filesystem::exists(plain));
  ASSERT_TRUE(call(state, "echo_share", {{"essence", "new"}, {"full", nullptr}}).ok);
  auto lines = lines_of(outbox_of(state));
  // Two old lines and the new one. The old file's last line had no LF, so one has to be added;
  // otherwise old two and new would share a line and the count would be 2.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "{\"essence\":\"old two\",\"full\":null,\"queued_at\":2}");
  EXPECT_TRUE(lines[2].starts_with("{\"essence\":\"new\""));

  write_file(plain, "{}\n");  // written again by an old build meanwhile
  ASSERT_TRUE(call(state, "vault_wipe", Json::object()).ok);
  EXPECT_FALSE(std::filesystem::exists(plain));
  EXPECT_FALSE(std::filesystem::exists(home.vault() / "pending_floats.vrj"));
}

TEST(EchoShare, OutboxLineFormat) {
  EXPECT_EQ(outbox_line("a\tb", std::nullopt, 0),
            "{\"essence\":\"a\\tb\",\"full\":null,\"queued_at\":0}\n");
  EXPECT_EQ(outbox_line("e", std::string("f"), 1700000000),
            "{\"essence\":\"e\",\"full\":\"f\",\"queued_at\":1700000000}\n");
}

TEST(EchoFeed, ListsOrFailsWithItsText) {
  TestServer srv;
  // The result keeps just id, fragment and posted_hour, in that order whatever the order in the
  // reply, so extra disappears.
  srv.reply(
      "/ok/v1/echo/feed", 200,
      R"([{"id":"1","fragment":"f","posted_hour":"2026-01-01T10","extra":true},{"posted_hour":"h","fragment":"g","id":"2"}])");
  srv.reply("/empty/v1/echo/feed", 200, "[]");
  srv.reply("/object/v1/echo/feed", 200, R"({"items":[]})");
  srv.reply("/missing/v1/echo/feed", 200, R"([{"id":"1","fragment":"f"}])");
  srv.reply("/number/v1/echo/feed", 200, R"([{"id":1,"fragment":"f","posted_hour":"h"}])");
  srv.reply("/html/v1/echo/feed", 200, "<html>");
  srv.reply("/down/v1/echo/feed", 503, "maintenance");
  srv.reply("/gone/v1/echo/feed", 404, "");
  srv.reply("/nocontent/v1/echo/feed", 204, "");
  srv.start();
  struct Case {
    std::string base;
    // The prefix names the stage that failed: http when no answer came, status when the answer was
    // not a success, decode when the body was not a list of complete items with string members. A
    // 204 passes the status stage and fails at decode, because its body is empty.
    std::string expect;  // the result's JSON, or an error prefix ending in "..."
  } cases[] = {
      {srv.url() + "/ok",
       R"([{"id":"1","fragment":"f","posted_hour":"2026-01-01T10"},{"id":"2","fragment":"g","posted_hour":"h"}])"},
      {srv.url() + "/empty", "[]"},
      {srv.url() + "/object", "echo: feed decode: ..."},
      {srv.url() + "/missing", "echo: feed decode: ..."},
      {srv.url() + "/number", "echo: feed decode: ..."},
      {srv.url() + "/html", "echo: feed decode: ..."},
      {srv.url() + "/nocontent", "echo: feed decode: ..."},
      {srv.url() + "/down", "echo: feed status: ..."},
      {srv.url() + "/gone", "echo: feed status: ..."},
      {closed_port_url(), "echo: feed http: ..."},
      {"", "echo: feed http: ..."},
  };
  for (const auto& c : cases) {
    AppState state = state_with_echo(c.base);
    Answer a = call(state, "echo_feed", Json::object());
    if (c.expect.ends_with("...")) {
      ASSERT_FALSE(a.ok) << c.base << ": " << a.value.dump();
      std::string prefix = c.expect.substr(0, c.expect.size() - 3);
      EXPECT_TRUE(a.error.starts_with(prefix) && a.error.size() > prefix.size())
          << c.base << ": " << a.error;
    } else {
      ASSERT_TRUE(a.ok) << c.base << ": " << a.error;
      EXPECT_EQ(a.value.dump(), c.expect);
    }
  }
  auto seen = srv.seen();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front().method, "GET");
  EXPECT_EQ(seen.front().target, "/ok/v1/echo/feed");
}

TEST(Limits, ShareGivesUpAfterThreeSecondsAndQueues) {
  ScopedHome home;
  TestServer srv;
  srv.stall("/v1/echo/submit-unauthenticated");
  srv.start();
  AppState state = state_with_echo(srv.url());
  open_vault(state);
  Answer a{};
  auto took = timed([&] {
    a = call(state, "echo_share", {{"essence", "slow"}, {"full", nullptr}});
  });
  // The time-out is no error for the caller: the fragment is queued instead, and the lower bound
  // shows that the server was given its three seconds first.
  ASSERT_TRUE(a.ok) << a.error;
  EXPECT_GE(took, 2900ms);
  EXPECT_LT(took, 4500ms);
  EXPECT_EQ(lines_of(outbox_of(state)).size(), 1u);
}
