// The listing sent as text: records in the stored form go out as they were opened, the rest are
// parsed; either way the text is exactly the listing entry_load_all builds as objects.
#include <cstring>

#include <nlohmann/json.hpp>

#include "crypto/crypto.hpp"
#include "vault/journal.hpp"
#include "vault/listing.hpp"
#include "vault_fixture.hpp"

using namespace veyra;
using namespace veyra::testing;

namespace {

const std::string kMetrics =
    R"({"wordCount":2,"valence":0.1,"selfFocus":-0.25,"intensity":1.0,"futureRatio":0.0,"richness":1e-07,"extra":null})";

// A record's plaintext: the members the store writes, `metrics` and `text` as JSON text.
std::string record(const std::string& id, const std::string& date, const std::string& text_json,
                   const std::string& metrics = "null") {
  return R"({"id":")" + id + R"(","date":")" + date + R"(","text":)" + text_json +
         R"(,"mood":3,"tags":["a","b"],"metrics":)" + metrics + "}";
}

class Listing : public VaultTest {
 protected:
  void SetUp() override { unlock(); }

  void put(const std::string& id, const std::string& date, const std::string& plain) {
    auto rec = with_open_vault(state, [&](const VaultSession& s) {
      return seal(derive_subkey(s.key, "entries/v1"), plain, "entries/v1|" + id);
    });
    ASSERT_TRUE(rec);
    write_file(vault() / "entries" / (date + "_" + id + ".vrj"),
               std::string(rec->begin(), rec->end()));
  }

  std::string listing_text() {
    auto text = with_open_vault(state, [](const VaultSession& s) { return entry_listing_text(s); });
    EXPECT_TRUE(text) << text.error().text();
    return text ? *text : std::string();
  }
  std::string listing_as_objects() {
    auto list = with_open_vault(state, [](const VaultSession& s) { return entry_load_all(s); });
    EXPECT_TRUE(list) << list.error().text();
    return list ? list->dump(-1, ' ', false, Json::error_handler_t::replace) : std::string();
  }
};

}  // namespace

TEST(StoredForm, WhatTheStoreWritesGoesOutAsItIs) {
  struct Row {
    const char* what;
    std::string plain;
    bool stored_form;
  };
  const Row rows[] = {
      {"no metrics", record("e", "2026-01-02", R"("plain")"), true},
      {"metrics as written", record("e", "2026-01-02", R"("x")", kMetrics), true},
      {"escapes as written",
       record("e", "2026-01-02",
              R"("q\" b\\ \n\t\r\b\f \u0001 \u001f / é 🌊 )"
              "\x7f"
              R"(")"),
       true},
      {"no tags", R"({"id":"e","date":"d","text":"t","mood":0,"tags":[],"metrics":null})", true},
      {"escaped date", record("e", R"(2026\u0030)", R"("t")"), false},
      {"\\u escape with a short form", record("e", "d", R"("\u000a")"), false},
      {"upper-case hex", record("e", "d", R"("\u001F")"), false},
      {"escaped solidus", record("e", "d", R"("a\/b")"), false},
      {"escaped letter", record("e", "d", R"("\u00e9")"), false},
      {"raw control character", record("e", "d", "\"a\tb\""), false},
      {"invalid UTF-8", record("e", "d", "\"\xc3\""), false},
      {"white space", R"({"id":"e", "date":"d","text":"t","mood":3,"tags":[],"metrics":null})",
       false},
      {"members in another order",
       R"({"date":"d","id":"e","text":"t","mood":3,"tags":[],"metrics":null})", false},
      {"a member more",
       R"({"id":"e","date":"d","text":"t","mood":3,"tags":[],"metrics":null,"x":1})", false},
      {"no metrics member", R"({"id":"e","date":"d","text":"t","mood":3,"tags":[]})", false},
      {"mood too large", R"({"id":"e","date":"d","text":"t","mood":256,"tags":[],"metrics":null})",
       false},
      {"mood with a leading zero",
       R"({"id":"e","date":"d","text":"t","mood":03,"tags":[],"metrics":null})", false},
      {"whole number as an integer",
       record(
           "e", "d", R"("t")",
           R"({"wordCount":2,"valence":1,"selfFocus":0.0,"intensity":0.0,"futureRatio":0.0,"richness":0.0,"extra":null})"),
       false},
      {"number with an exponent",
       record(
           "e", "d", R"("t")",
           R"({"wordCount":2,"valence":1e2,"selfFocus":0.0,"intensity":0.0,"futureRatio":0.0,"richness":0.0,"extra":null})"),
       false},
      {"extra not null",
       record(
           "e", "d", R"("t")",
           R"({"wordCount":2,"valence":0.5,"selfFocus":0.0,"intensity":0.0,"futureRatio":0.0,"richness":0.0,"extra":{"k":1}})"),
       false},
      {"extra missing",
       record(
           "e", "d", R"("t")",
           R"({"wordCount":2,"valence":0.5,"selfFocus":0.0,"intensity":0.0,"futureRatio":0.0,"richness":0.0})"),
       false},
      {"truncated", R"({"id":"e","date":"d","text":"t)", false},
      {"trailing bytes", record("e", "d", R"("t")") + " ", false},
  };
  for (const Row& row : rows) {
    auto date = stored_form_entry(row.plain);
    EXPECT_EQ(date.has_value(), row.stored_form) << row.what;
    if (!date) continue;
    // What it accepts is exactly what parsing and writing it out again gives.
    auto parsed = entry_from_plaintext(row.plain);
    ASSERT_TRUE(parsed) << row.what;
    EXPECT_EQ(parsed->dump(), row.plain) << row.what;
    EXPECT_EQ(row.plain.substr(date->offset, date->size), (*parsed)["date"]) << row.what;
  }
}

TEST_F(Listing, TextIsTheListingBuiltAsObjects) {
  // Saved through the store, with metrics as the interface sends them.
  Json metrics = Json::parse(kMetrics);
  metrics.erase("extra");
  metrics["sentenceCount"] = 4;  // dropped on save
  for (int i = 0; i < 40; ++i) {
    Json e = entry("s" + std::to_string(i), "2026-03-" + std::to_string(10 + i % 7),
                   "day " + std::to_string(i) + " \"quoted\"\n\ttabbed \x01 é 🌊");
    if (i % 2 == 0) e["metrics"] = metrics;
    ok("entry_save", {{"entry", e}});
  }
  // Written by something else with the key: each takes the parsing path, or is skipped.
  put("w1", "2026-03-12",
      R"({"date":"2026-03-12","id":"w1","text":"\u00e9","mood":2,"tags":[],"x":1})");
  put("w2", "2026-03-13", record("w2", R"(2026-03-1\u0033)", R"("escaped date")"));
  put("w3", "2026-03-11",
      record(
          "w3", "2026-03-11", R"("t")",
          R"({"wordCount":2,"valence":1,"selfFocus":0,"intensity":0,"futureRatio":0,"richness":0,"extra":[1,{"k":null}]})"));
  put("w4", "2026-03-12",
      R"({ "id" : "w4", "date":"2026-03-12","text":"spaced","mood":5,"tags":["\/"],"metrics":null })");
  put("bad1", "2026-03-12",
      R"({"id":"bad1","date":"2026-03-12","text":"t","mood":300,"tags":[],"metrics":null})");
  put("bad2", "2026-03-12", "{\"id\":\"bad2\",\"text\":\"cut");
  put("bad3", "2026-03-12", record("bad3", "2026-03-12", "\"\xff\""));

  ::testing::internal::CaptureStderr();
  const std::string text = listing_text();
  const std::string objects = listing_as_objects();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, objects);
  EXPECT_EQ(Json::parse(text).size(), 44u);

  // The command answers the same list, and sends it as that text.
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(ok("entry_load_all"), Json::parse(objects));
  auto call = command_table().prepare("entry_load_all", Json::object());
  ASSERT_TRUE(call);
  Answer sent = run_call(state, *call);
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sent.encoded);
  EXPECT_EQ(answer_text(std::move(sent), {{"id", 7}}), R"({"id":7,"ok":)" + objects + "}");
}

TEST_F(Listing, EmptyAndLargeJournals) {
  EXPECT_EQ(listing_text(), "[]");
  // Enough records for the listing to be read by two threads; equal dates keep directory order.
  Json batch = Json::array();
  for (int i = 0; i < 700; ++i)
    batch.push_back(entry("e" + std::to_string(i), i % 3 == 0 ? "2026-01-02" : "2026-01-01",
                          "text " + std::to_string(i)));
  ok("entry_save_batch", {{"entries", batch}});
  EXPECT_EQ(listing_text(), listing_as_objects());
}

TEST(TextArena, PiecesStayWhereTheyWereTaken) {
  // Small blocks: pieces that fill one exactly, spill into the next, or outgrow a block.
  TextArena arena(64);
  struct Row {
    std::size_t size;
    bool given_back;
  };
  const Row rows[] = {{10, false}, {30, true}, {30, false}, {24, false}, {1, false},
                      {100, true}, {100, false}, {0, false}, {5, true}, {63, false}};
  std::vector<std::pair<std::string_view, char>> kept;
  char fill = 'a';
  for (const Row& row : rows) {
    char* at = arena.take(row.size);
    std::memset(at, fill, row.size);
    if (row.given_back) {
      arena.give_back(row.size);
      // The room is taken again by the next piece of that size, wiped.
      char* again = arena.take(row.size);
      EXPECT_EQ(again, at) << row.size;
      EXPECT_EQ(std::string(again, row.size), std::string(row.size, '\0')) << row.size;
      std::memset(again, fill, row.size);
    }
    kept.emplace_back(std::string_view(at, row.size), fill++);
  }
  for (const auto& [piece, c] : kept)
    EXPECT_EQ(piece, std::string(piece.size(), c)) << "piece of " << piece.size();
}

TEST_F(Listing, LargeJournalWithForeignAndDamagedRecords) {
  // Read by two threads: both meet records in the stored form, records written by something
  // else (rewritten) and records that hold no entry (skipped), in directory order.
  Json batch = Json::array();
  for (int i = 0; i < 600; ++i)
    batch.push_back(entry("e" + std::to_string(i), "2026-02-0" + std::to_string(1 + i % 4),
                          "text é " + std::to_string(i)));
  ok("entry_save_batch", {{"entries", batch}});
  for (int i = 0; i < 24; ++i) {
    const std::string id = "f" + std::to_string(i), date = "2026-02-0" + std::to_string(1 + i % 5);
    if (i % 3 == 0)
      put(id, date, R"({"id":")" + id + R"(","text":"cut)");
    else
      put(id, date, R"({ "date":")" + date + R"(","id":")" + id + R"(","text":"\u00e9 )" +
                        std::to_string(i) + R"(","mood":2,"tags":["\/"]})");
  }
  ::testing::internal::CaptureStderr();
  const std::string text = listing_text();
  const std::string objects = listing_as_objects();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, objects);
  EXPECT_EQ(Json::parse(text).size(), 616u);
  EXPECT_EQ(ok("vault_unreadable").size(), 8u);
}
