/*
 * Tests the layer between a raw request and a command handler, plus the helpers it relies on. A
 * request line is parsed by the front door, its arguments are checked against the command table by
 * dispatch, the handler runs on the caller or a worker, and the answer is written back as JSON.
 * The dispatch tests use a small table of their own and a default state, so no vault is needed.
 * Other tests cover server settings, UTF-8 checking, the worker pool, error texts and the wiping
 * of secrets.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <stdexcept>
#include <thread>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "lib/secret.hpp"
#include "lib/utf8.hpp"
#include "lib/worker_pool.hpp"

using namespace veyra;

namespace {

// Feeds the settings reader from a map instead of the process environment, so tests neither depend
// on nor alter real variables.
ServerSettings settings_from(const std::map<std::string, std::string>& env) {
  return read_server_settings([&env](const char* name) -> const char* {
    auto it = env.find(name);
    // Null means unset and an empty string means set to nothing; the reader treats the two
    // differently. The pointer refers into the map's own string, so it is good only while `env`
    // lives.
    return it == env.end() ? nullptr : it->second.c_str();
  });
}

}  // namespace

TEST(Settings, UnsetTakesDefaultsPresentIsVerbatim) {
  auto none = settings_from({});
  EXPECT_EQ(none.echo_server, "http://127.0.0.1:8910");
  EXPECT_EQ(none.legacy_server, kDefaultLegacyServer);
  EXPECT_EQ(none.api_proxy, kDefaultApiProxy);
  EXPECT_TRUE(none.legacy_server.starts_with("https://"));
  EXPECT_TRUE(none.api_proxy.ends_with("/v1/messages"));

  // One value is empty, one is padded with spaces and one is not valid UTF-8; only the last falls
  // back to its default.
  auto set = settings_from({{"VEYRA_ECHO_SERVER", ""},
                            {"VEYRA_LEGACY_SERVER", " http://x:1/ "},
                            {"VEYRA_API_PROXY", "\xff\xfe"}});
  EXPECT_EQ(set.echo_server, "");                 // empty text is an empty URL
  EXPECT_EQ(set.legacy_server, " http://x:1/ ");  // not trimmed, trailing "/" kept
  EXPECT_EQ(set.api_proxy, kDefaultApiProxy);     // not UTF-8: default
}

TEST(Utf8, Validation) {
  // The uncommented invalid rows are sequences cut short (a lone C3, and E2 82 without its third
  // byte) and a continuation byte with no lead. C0 AF would decode to 2F, which must be written as
  // one byte, and F4 90 80 80 would decode to 110000 hex, one past the last code point.
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain", true},
      {"caf\xc3\xa9", true},
      {"\xf0\x9f\x99\x82", true},
      {"\xc3", false},
      {"\xc0\xaf", false},          // overlong "/"
      {"\xed\xa0\x80", false},      // surrogate
      {"\xf4\x90\x80\x80", false},  // above U+10FFFF
      {"\xe2\x82", false},
      {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

// Registers four small commands that between them cover both modes, several argument types, a
// record validator, a handler that fails and one that throws.
class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    table.add({"echo_text",
               {{"text", ArgType::Text, nullptr}},
               Mode::Sync,
               false,
               [this](AppState&, const Json& a) -> Result<Json> {
                 ++calls;
                 return a.at("text");
               }});
    table.add({"needs_record",
               {{"entry", ArgType::Record,
                 [](const Json& v) -> std::optional<std::string> {
                   // The validator returns only the complaint; dispatch puts the command and
                   // argument names in front, as in "needs_record: argument `entry`: missing field
                   // `id`". An empty optional accepts the record.
                   if (!v.contains("id")) return "missing field `id`";
                   return std::nullopt;
                 }}},
               Mode::Sync,
               true,
               [this](AppState&, const Json&) -> Result<Json> {
                 // Counted before failing, so a test can tell a refusal by the handler from one
                 // made before it ran.
                 ++calls;
                 return fail(AppError::locked());
               }});
    table.add({"list",
               {{"ids", ArgType::TextList, nullptr}, {"full", ArgType::TextOrNull, nullptr}},
               Mode::Async,
               false,
               [](AppState&, const Json& a) -> Result<Json> { return Json(a.at("ids").size()); }});
    table.add({"throws", {}, Mode::Sync, false, [](AppState&, const Json&) -> Result<Json> {
                 throw std::runtime_error("boom");
               }});
  }
  CommandTable table;
  AppState state{ServerSettings{}};
  // A plain int is enough, because the handlers that raise it are synchronous and run on the
  // test's own thread.
  int calls = 0;
};

TEST_F(Dispatch, RefusesBeforeTheHandlerRuns) {
  struct Case {
    std::string cmd;
    Json args;
    std::string error;
  } cases[] = {
      {"Echo_text", {{"text", "x"}}, "unknown command: Echo_text"},
      {"echo_text", Json::object(), "echo_text: missing argument `text`"},
      {"echo_text", {{"text", 5}}, "echo_text: argument `text` must be a string, not number"},
      {"echo_text", Json::array(), "echo_text: the arguments must be a JSON object"},
      {"needs_record",
       {{"entry", "x"}},
       "needs_record: argument `entry` must be an object, not string"},
      {"needs_record",
       {{"entry", Json::object()}},
       "needs_record: argument `entry`: missing field `id`"},
      {"list",
       {{"ids", {"a", 1}}, {"full", nullptr}},
       "list: argument `ids` must be a list of strings, not array"},
  };
  // Command names are case-sensitive, hence the refusal of "Echo_text". For the mixed list the
  // message ends in "not array" because it names the type of the whole value, not of the element
  // at fault.
  for (const auto& c : cases) {
    Answer a = dispatch(state, table, c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.cmd;
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(a.kind, ErrorKind::Args) << c.cmd;
  }
  // Only echo_text and needs_record count their calls, so this covers the rows for those two.
  EXPECT_EQ(calls, 0);
}

TEST_F(Dispatch, RunsHandlersAndTurnsFailuresIntoText) {
  // The undeclared argument `extra` is tolerated, not refused.
  Answer ok = dispatch(state, table, "echo_text", {{"text", "hi"}, {"extra", 1}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, "hi");
  EXPECT_EQ(dispatch(state, table, "needs_record", {{"entry", {{"id", "e-1"}}}}).error, "locked");
  EXPECT_EQ(dispatch(state, table, "list", {{"ids", {"a", "b"}}, {"full", "x"}}).value, 2);
  // An optional text that is left out reads as null rather than being refused.
  EXPECT_TRUE(dispatch(state, table, "list", {{"ids", Json::array()}}).ok);
  // An exception must not escape dispatch: it becomes an answer of kind Internal that carries the
  // command name and the exception's text.
  Answer thrown = dispatch(state, table, "throws", Json::object());
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "throws: internal error: boom");
  EXPECT_EQ(thrown.kind, ErrorKind::Internal);
}

// Dispatch asks nothing about the vault: the handler's check, made under the vault lock, is the
// one answer, so no lock can land between a check that passed and the work.
TEST_F(Dispatch, AVaultCommandsLockedAnswerIsItsHandlers) {
  Answer a = dispatch(state, table, "needs_record", {{"entry", {{"id", "e-1"}}}});
  EXPECT_EQ(a.error, "locked");
  EXPECT_EQ(a.kind, ErrorKind::Locked);
  // One call shows that the refusal came from inside the handler.
  EXPECT_EQ(calls, 1);
}

TEST_F(Dispatch, AsyncCommandsAnswerFromAWorkerAndSyncOnesFromTheCaller) {
  // Written by the handler, possibly on a worker, and read here without a lock. That works because
  // dispatch returns only once it has the handler's answer. The commands added below hold
  // references to this local, so they must not be dispatched after the test body ends.
  std::thread::id ran_on;
  table.add({"where_sync", {}, Mode::Sync, false, [&](AppState&, const Json&) -> Result<Json> {
               ran_on = std::this_thread::get_id();
               return Json(nullptr);
             }});
  table.add({"where_async", {}, Mode::Async, false, [&](AppState&, const Json&) -> Result<Json> {
               ran_on = std::this_thread::get_id();
               return Json(nullptr);
             }});
  ASSERT_TRUE(dispatch(state, table, "where_sync").ok);
  EXPECT_EQ(ran_on, std::this_thread::get_id());
  ASSERT_TRUE(dispatch(state, table, "where_async").ok);
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST_F(Dispatch, SecretsReachTheHandlerApartFromTheJson) {
  std::string seen_json, seen_secret;
  table.add({"unlock",
             {{"passphrase", ArgType::Secret, nullptr}},
             Mode::Async,
             false,
             [&](AppState&, Args& a) -> Result<Json> {
               // Dumped before the secret is taken, so the check shows that the passphrase was
               // never in the JSON, not merely that taking it removed it.
               seen_json = a.json().dump();
               // Copied into a string because the taken secret is a temporary, and a view of it
               // would dangle after this statement.
               seen_secret = std::string(a.take_secret("passphrase").view());
               return Json(nullptr);
             }});
  ASSERT_TRUE(dispatch(state, table, "unlock", {{"passphrase", "correct horse"}}).ok);
  EXPECT_EQ(seen_secret, "correct horse");
  EXPECT_EQ(seen_json.find("correct horse"), std::string::npos) << seen_json;
  // A secret of the wrong type is refused by naming its type; the value itself does not appear in
  // the message.
  EXPECT_EQ(dispatch(state, table, "unlock", {{"passphrase", 7}}).error,
            "unlock: argument `passphrase` must be a string, not number");
}

TEST_F(Dispatch, AnswersKeepTheirMembersInTheOrderTheyWereBuilt) {
  table.add({"ordered", {}, Mode::Sync, false, [](AppState&, const Json&) -> Result<Json> {
               // The keys are deliberately not in alphabetical order: a sorting JSON object would
               // print "entries" first and fail the text comparison below.
               Json o = Json::object();
               o["source_filename"] = "a.pdf";
               o["format"] = "pdf";
               o["entries"] = Json::array();
               o["warnings"] = Json::array();
               return o;
             }});
  Json line = Json::object();
  put_answer(line, dispatch(state, table, "ordered"));
  EXPECT_EQ(line.dump(),
            R"({"ok":{"source_filename":"a.pdf","format":"pdf","entries":[],"warnings":[]}})");
  Json err = Json::object();
  // A failure is written as two members, the text under "err" and the kind under "kind", where a
  // success has "ok" alone.
  put_answer(err, dispatch(state, table, "needs_record", {{"entry", {{"id", "e"}}}}));
  EXPECT_EQ(err.dump(), R"({"err":"locked","kind":"locked"})");
}

// A batch save fans its writes out from a pool task onto the same pool: every index runs once,
// a pool whose every thread is busy that way still finishes, and a body's exception comes back.
TEST(WorkerPool, ForEachIndexRunsEachOnceEvenFromEveryThreadOfTheBusyPool) {
  // Three threads for three tasks leaves no thread free to help. If for_each_index only queued its
  // work and waited, all three would wait on each other and the test would hang.
  WorkerPool pool(3);
  constexpr std::size_t kN = 200;
  std::vector<std::atomic<int>> runs[3];
  // Atomics can be neither copied nor moved, so the vector cannot be resized; a whole new one,
  // with its counters at zero, is moved in instead.
  for (auto& r : runs) r = std::vector<std::atomic<int>>(kN);
  std::atomic<int> finished{0};
  for (auto& r : runs)
    pool.submit([&pool, &r, &finished] {
      pool.for_each_index(kN, 7, [&](std::size_t i) { r[i].fetch_add(1); });
      finished.fetch_add(1);
    });
  // Must come before the counters are read, and before the locals that the tasks refer to go away.
  pool.wait_idle();
  EXPECT_EQ(finished.load(), 3);
  // Exactly 1 catches both faults: 0 would be a skipped index, 2 a repeated one.
  for (auto& r : runs)
    for (std::size_t i = 0; i < kN; ++i) ASSERT_EQ(r[i].load(), 1) << i;

  std::atomic<int> ran{0};
  EXPECT_THROW(pool.for_each_index(kN, 2,
                                   [&](std::size_t i) {
                                     // Counted before the throw, so the failing index is included
                                     // in the total.
                                     ran.fetch_add(1);
                                     if (i == 3) throw std::runtime_error("boom");
                                     // The pause keeps the other indices from all finishing before
                                     // the exception is noticed, which the last check depends on.
                                     std::this_thread::sleep_for(std::chrono::microseconds(50));
                                   }),
               std::runtime_error);
  EXPECT_LT(ran.load(), static_cast<int>(kN)) << "indices after the throw are skipped";
}

TEST(FrontDoorParse, RefusesDeepOrMalformedRequestsNamingTheCommand) {
  // Builds balanced brackets: two levels give "[[]]".
  auto nested = [](std::size_t levels) {
    return std::string(levels, '[') + std::string(levels, ']');
  };
  // The value is pasted in unescaped, so a test can supply broken JSON or invalid bytes as well as
  // valid values.
  auto request = [](const std::string& args_value) {
    return R"({"id":3,"cmd":"entry_save","args":{"entry":)" + args_value + "}}";
  };
  // The arguments object is one level; values inside it may use the rest of the bound.
  auto ok = FrontDoor::parse(request(nested(kMaxJsonDepth - 1)), "not understood");
  EXPECT_TRUE(ok) << ok.error().text();

  // With the bound of 512 that the message names, 511 levels plus the arguments object just fit,
  // and 512 make one too many. The 100000 case stands for input that could exhaust the stack of a
  // recursive parser.
  for (std::size_t levels : {kMaxJsonDepth, std::size_t{100000}}) {
    auto deep = FrontDoor::parse(request(nested(levels)), "not understood");
    ASSERT_FALSE(deep) << levels;
    EXPECT_EQ(deep.error().kind, ErrorKind::Args);
    EXPECT_EQ(deep.error().text(),
              "entry_save: the request is nested too deeply (more than 512 levels)");
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_TRUE(FrontDoor::parse(request("\"" + std::string(100000, '[') + "\""), "x"));

  for (const char* bad : {"", "[1]", "{", "\"text\"", "{\"a\":1}}"}) {
    // The second argument is the text given back when the input is not one complete JSON object.
    // That includes a valid object followed by a stray brace.
    auto r = FrontDoor::parse(bad, "request is not a JSON object");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().text(), "request is not a JSON object");
  }
  // With no command to name, the message starts with "request". The depth refusal also wins over
  // the not-an-object one, since "x" is not returned.
  EXPECT_EQ(FrontDoor::parse(nested(600), "x").error().text(),
            "request: the request is nested too deeply (more than 512 levels)");

  // A refused request whose id reads is answered with it: its caller waits for that id.
  for (const std::string& refused :
       {request(nested(kMaxJsonDepth)), request("\"caf\xe9 \xff\xfe\""),
        request("{\"text\":\"\xc3\"}")}) {
    // Starts as null, so the 3 found afterwards can only have been filled in by the failed parse.
    // The refusals are one for depth and two for invalid UTF-8.
    Json id = nullptr;
    ASSERT_FALSE(FrontDoor::parse(refused, "request is not a JSON object", &id));
    EXPECT_EQ(id, 3) << refused.substr(0, 60);
  }
}

TEST(AppErrorText, PrefixThenMessageAndTheKindBeside) {
  // The prefix alone does not identify an error: four kinds print "vault: " and three print "echo:
  // ", so callers must tell them apart by kind. Locked, args, internal and cancelled errors add no
  // prefix.
  struct Case {
    AppError error;
    std::string text, kind;
  } cases[] = {
      {AppError::vault("no vault.json at this location"), "vault: no vault.json at this location",
       "vault"},
      {AppError::wrong_passphrase(), "vault: wrong passphrase", "wrong_passphrase"},
      {AppError::vault_busy("x"), "vault: x", "vault_busy"},
      {AppError::vault_missing("x"), "vault: x", "vault_missing"},
      {AppError::locked(), "locked", "locked"},
      {AppError::crypto("x"), "crypto: x", "crypto"},
      {AppError::model("x"), "echo: x", "model"},
      {AppError::echo_server("x"), "echo: x", "echo_server"},
      {AppError::capsule_server("x"), "echo: x", "capsule_server"},
      {AppError::import("x"), "import: x", "import"},
      {AppError::json("x"), "json: x", "json"},
      {AppError::args("unknown command: x"), "unknown command: x", "args"},
      {AppError::internal("x: internal error"), "x: internal error", "internal"},
      {AppError::io("x"), "io: x", "io"},
      {AppError::cancelled("the reading was stopped"), "the reading was stopped", "cancelled"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(kind_name(c.error.kind), c.kind) << c.text;
  }
  // Only the beginning is compared, leaving anything after the system's message open.
  EXPECT_TRUE(AppError::from_errno(ENOENT).text().starts_with("io: No such file or directory"));
}

TEST(SecretString, MovesWithoutCopiesAndTakesWipeTheSource) {
  std::string source(64, 'k');
  // Noted before the take, because the wipe has to cover the whole buffer and not just the
  // characters in use.
  const std::size_t capacity = source.capacity();
  SecretString s = SecretString::take(source);
  EXPECT_EQ(s, std::string(64, 'k'));
  EXPECT_TRUE(source.empty());
  // The source's size is 0 by now, so the loop goes by capacity. A take that merely cleared the
  // length would leave the letters after the first byte in place and fail here.
  for (std::size_t i = 0; i < capacity; ++i) ASSERT_EQ(source.data()[i], '\0') << i;

  // Kept as an address: the check after the move compares pointers, not text.
  const char* buffer = s.c_str();
  SecretString moved = std::move(s);
  EXPECT_EQ(moved.c_str(), buffer);  // the same buffer: nothing left behind to wipe
  EXPECT_TRUE(s.empty());  // NOLINT(bugprone-use-after-move): checking the moved-from state
  // A default-constructed secret still yields a readable empty string. The string_view makes this
  // a comparison of text, not of addresses.
  EXPECT_EQ(SecretString().c_str(), std::string_view());
}
