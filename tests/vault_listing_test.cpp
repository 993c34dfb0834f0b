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
  const Row rows[] = {{10, false}, {30, true},   {30, false}, {24, false}, {1, false},
                      {100, true}, {100, false}, {0, false},  {5, true},   {63, false}};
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
      put(id, date,
          R"({ "date":")" + date + R"(","id":")" + id + R"(","text":"\u00e9 )" + std::to_string(i) +
              R"(","mood":2,"tags":["\/"]})");
  }
  ::testing::internal::CaptureStderr();
  const std::string text = listing_text();
  const std::string objects = listing_as_objects();
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(text, objects);
  EXPECT_EQ(Json::parse(text).size(), 616u);
  EXPECT_EQ(ok("vault_unreadable").size(), 8u);
}

namespace {

// Every page of one paged listing, joined as entry_listing_text joins its pieces.
struct Paged {
  Json first;               // the open answer
  std::vector<Json> pages;  // every later answer
};

}  // namespace

TEST_F(Listing, PagesTogetherAreTheWholeListing) {
  // Two threads' worth of records, with rewritten and skipped ones, equal dates in directory order.
  Json batch = Json::array();
  for (int i = 0; i < 700; ++i)
    batch.push_back(
        entry("e" + std::to_string(i), "2026-04-0" + std::to_string(1 + i % 5),
              std::string(static_cast<std::size_t>(i % 37), 'x') + " é " + std::to_string(i)));
  ok("entry_save_batch", {{"entries", batch}});
  put("w1", "2026-04-03",
      R"({ "id":"w1","date":"2026-04-03","text":"foreign","mood":2,"tags":[]})");
  put("bad", "2026-04-02", R"({"id":"bad","text":"cut)");

  ::testing::internal::CaptureStderr();
  const std::string whole = listing_as_objects();
  ::testing::internal::GetCapturedStderr();
  const std::size_t total = Json::parse(whole).size();
  ASSERT_EQ(total, 701u);

  struct Row {
    std::size_t first, page_bytes;
  };
  // All at once, none first, pages of one entry, pages of many, one page for the rest.
  for (const Row row : {Row{1000, 1}, Row{0, 1}, Row{5, 1}, Row{200, 2000}, Row{1, 1u << 20}}) {
    SCOPED_TRACE(::testing::Message() << "first " << row.first << ", pages of " << row.page_bytes);
    Paged p;
    ::testing::internal::CaptureStderr();
    auto opened = with_open_vault(
        state, [&](const VaultSession& s) { return entry_listing_open(s, row.first); });
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(opened) << opened.error().text();
    p.first = Json::parse(*opened);
    EXPECT_EQ(p.first["total"], total);
    EXPECT_EQ(p.first["entries"].size(), std::min(row.first, total));
    std::string token = p.first["token"];
    Json next = p.first["next"];
    std::vector<std::string> texts;
    for (const Json& e : p.first["entries"]) texts.push_back(e.dump());
    while (!next.is_null()) {
      ASSERT_EQ(next.get<std::size_t>(), texts.size());
      auto page = with_open_vault(state, [&](const VaultSession& s) {
        return entry_listing_page(s, token, next.get<std::size_t>(), row.page_bytes);
      });
      ASSERT_TRUE(page) << page.error().text();
      Json answer = Json::parse(*page);
      ASSERT_FALSE(answer["entries"].empty());
      for (const Json& e : answer["entries"]) texts.push_back(e.dump());
      next = answer["next"];
      p.pages.push_back(std::move(answer));
    }
    if (row.page_bytes == 1) {
      EXPECT_EQ(p.pages.size(), total - std::min(row.first, total));
    }
    std::string joined = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "," : "") + texts[i];
    EXPECT_EQ(joined + "]", whole);
    // The last page let the listing go.
    auto again = with_open_vault(
        state, [&](const VaultSession& s) { return entry_listing_page(s, token, 0, 1); });
    EXPECT_FALSE(again);
  }
  EXPECT_EQ(ok("vault_unreadable").size(), 1u);
}

TEST_F(Listing, PagedListingThroughTheCommands) {
  for (int i = 0; i < 30; ++i)
    ok("entry_save",
       {{"entry", entry("p" + std::to_string(i), "2026-05-" + std::to_string(10 + i))}});
  const Json whole = ok("entry_load_all");

  // The first page and the count at once; the rest from `next` on, in order.
  Json opened = ok("entry_list_open", {{"first", 4}});
  EXPECT_EQ(opened["total"], 30);
  EXPECT_EQ(opened["next"], 4);
  Json all = opened["entries"];
  Json page = ok("entry_list_page", {{"token", opened["token"]}, {"from", opened["next"]}});
  EXPECT_TRUE(page["next"].is_null());
  for (Json& e : page["entries"]) all.push_back(std::move(e));
  EXPECT_EQ(all, whole);

  // A listing is gone after a new listing, after a lock, and for any other token.
  const std::string gone = "vault: this listing is no longer held; list the entries again";
  Json a = ok("entry_list_open", {{"first", 1}});
  Json b = ok("entry_list_open", {{"first", 1}});
  EXPECT_NE(a["token"], b["token"]);
  EXPECT_EQ(err("entry_list_page", {{"token", a["token"]}, {"from", 1}}), gone);
  EXPECT_EQ(err("entry_list_page", {{"token", "0123"}, {"from", 1}}), gone);
  EXPECT_EQ(err("entry_list_page", {{"token", b["token"]}, {"from", 30}}),
            "entry_list_page: `from` lies past the listing");
  ok("entry_list_page", {{"token", b["token"]}, {"from", 1}});  // still held after a refusal
  Json c = ok("entry_list_open", {{"first", 1}});
  ok("vault_lock");
  unlock();
  EXPECT_EQ(err("entry_list_page", {{"token", c["token"]}, {"from", 1}}), gone);
  // A whole journal in the first answer holds nothing.
  Json d = ok("entry_list_open", {{"first", 30}});
  EXPECT_TRUE(d["next"].is_null());
  EXPECT_EQ(d["entries"], whole);
  EXPECT_EQ(err("entry_list_page", {{"token", d["token"]}, {"from", 0}}), gone);

  // The digest names the whole listing's text: the same for the same journal, whatever part of it
  // the first answer holds; another for any change, a mood's included; another under another key.
  const Json digest = d["digest"];
  ASSERT_TRUE(digest.is_string());
  EXPECT_EQ(digest.get<std::string>().size(), 32u);
  EXPECT_EQ(ok("entry_list_open", {{"first", 1}})["digest"], digest);
  Json changed = whole[5];
  changed["mood"] = changed["mood"].get<int>() % 5 + 1;
  ok("entry_save", {{"entry", changed}});
  const Json after_change = ok("entry_list_open", {{"first", 1}})["digest"];
  EXPECT_NE(after_change, digest);
  changed["mood"] = whole[5]["mood"];
  ok("entry_save", {{"entry", changed}});
  EXPECT_EQ(ok("entry_list_open", {{"first", 1}})["digest"], digest);
  ok("entry_delete", {{"id", "p0"}, {"date", "2026-05-10"}});
  EXPECT_NE(ok("entry_list_open", {{"first", 1}})["digest"], digest);
  ok("entry_save", {{"entry", whole[29]}});
  EXPECT_EQ(ok("entry_list_open", {{"first", 1}})["digest"], digest);
  ok("vault_reseal");
  EXPECT_NE(ok("entry_list_open", {{"first", 1}})["digest"], digest);

  for (const Json& bad : {Json(-1), Json("4"), Json(2.5), Json(std::uint64_t{1} << 33)})
    EXPECT_EQ(err("entry_list_open", {{"first", bad}}),
              "entry_list_open: argument `first` must be a whole number, not " +
                  std::string(bad.type_name()));
  ok("vault_lock");
  Answer locked = call("entry_list_open", {{"first", 1}});
  EXPECT_EQ(locked.error, "locked");
}
