#include <gtest/gtest.h>

#include <map>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/utf8.hpp"

using namespace veyra;

namespace {

ServerSettings settings_from(const std::map<std::string, std::string>& env) {
  return read_server_settings([&env](const char* name) -> const char* {
    auto it = env.find(name);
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

  auto set = settings_from({{"VEYRA_ECHO_SERVER", ""},
                            {"VEYRA_LEGACY_SERVER", " http://x:1/ "},
                            {"VEYRA_API_PROXY", "\xff\xfe"}});
  EXPECT_EQ(set.echo_server, "");                  // empty text is an empty URL
  EXPECT_EQ(set.legacy_server, " http://x:1/ ");   // not trimmed, trailing "/" kept
  EXPECT_EQ(set.api_proxy, kDefaultApiProxy);      // not UTF-8: default
}

TEST(Utf8, Validation) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},           {"plain", true},       {"caf\xc3\xa9", true},
      {"\xf0\x9f\x99\x82", true},                  {"\xc3", false},
      {"\xc0\xaf", false},  // overlong "/"
      {"\xed\xa0\x80", false},                      // surrogate
      {"\xf4\x90\x80\x80", false},                  // above U+10FFFF
      {"\xe2\x82", false},  {"a\x80", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_valid_utf8(c.text), c.valid) << c.text;
}

class Dispatch : public ::testing::Test {
 protected:
  Dispatch() {
    table.add({"echo_text", {{"text", ArgType::Text, nullptr}}, Mode::Sync, false,
               [this](AppState&, const Json& a) -> Result<Json> {
                 ++calls;
                 return a.at("text");
               }});
    table.add({"needs_record",
               {{"entry", ArgType::Record,
                 [](const Json& v) -> std::optional<std::string> {
                   if (!v.contains("id")) return "missing field `id`";
                   return std::nullopt;
                 }}},
               Mode::Sync, true, [this](AppState&, const Json&) -> Result<Json> {
                 ++calls;
                 return fail(AppError::locked());
               }});
    table.add({"list", {{"ids", ArgType::TextList, nullptr}, {"full", ArgType::TextOrNull, nullptr}},
               Mode::Async, false, [](AppState&, const Json& a) -> Result<Json> {
                 return Json(a.at("ids").size());
               }});
    table.add({"throws", {}, Mode::Sync, false,
               [](AppState&, const Json&) -> Result<Json> { throw std::runtime_error("boom"); }});
  }
  CommandTable table;
  AppState state{ServerSettings{}};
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
      {"needs_record", {{"entry", "x"}}, "needs_record: argument `entry` must be an object, not string"},
      {"needs_record", {{"entry", Json::object()}}, "needs_record: argument `entry`: missing field `id`"},
      {"list", {{"ids", {"a", 1}}, {"full", nullptr}}, "list: argument `ids` must be a list of strings, not array"},
  };
  for (const auto& c : cases) {
    Answer a = dispatch(state, table, c.cmd, c.args);
    EXPECT_FALSE(a.ok) << c.cmd;
    EXPECT_EQ(a.error, c.error);
  }
  EXPECT_EQ(calls, 0);
}

TEST_F(Dispatch, RunsHandlersAndTurnsFailuresIntoText) {
  Answer ok = dispatch(state, table, "echo_text", {{"text", "hi"}, {"extra", 1}});
  ASSERT_TRUE(ok.ok);
  EXPECT_EQ(ok.value, "hi");
  EXPECT_EQ(dispatch(state, table, "needs_record", {{"entry", {{"id", "e-1"}}}}).error, "locked");
  EXPECT_EQ(dispatch(state, table, "list", {{"ids", {"a", "b"}}, {"full", "x"}}).value, 2);
  // An optional text that is left out reads as null rather than being refused.
  EXPECT_TRUE(dispatch(state, table, "list", {{"ids", Json::array()}}).ok);
  Answer thrown = dispatch(state, table, "throws", Json::object());
  EXPECT_FALSE(thrown.ok);
  EXPECT_EQ(thrown.error, "throws: internal error: boom");
}

TEST(AppErrorText, PrefixThenMessage) {
  EXPECT_EQ(AppError::vault("wrong passphrase").text(), "vault: wrong passphrase");
  EXPECT_EQ(AppError::locked().text(), "locked");
  EXPECT_EQ(AppError::crypto("x").text(), "crypto: x");
  EXPECT_EQ(AppError::echo("x").text(), "echo: x");
  EXPECT_EQ(AppError::import("x").text(), "import: x");
  EXPECT_EQ(AppError::json("x").text(), "json: x");
  EXPECT_TRUE(AppError::from_errno(ENOENT).text().starts_with("io: No such file or directory"));
}
