// Photos sealed beside the entries: what goes in, what comes out, what is refused, what is swept.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "attachments/image.hpp"
#include "attachments/store.hpp"
#include "crypto/crypto.hpp"
#include "vault/files.hpp"
#include "vault/trash.hpp"
#include "vault_fixture.hpp"

namespace veyra {
namespace {

namespace fs = std::filesystem;

// A photo written by the platform's own encoder: a gradient, so JPEG has something to keep.
std::string make_photo(const char* type, int w, int h, bool alpha = false) {
  GdkPixbuf* p = gdk_pixbuf_new(GDK_COLORSPACE_RGB, alpha, 8, w, h);
  const int stride = gdk_pixbuf_get_rowstride(p);
  const int channels = gdk_pixbuf_get_n_channels(p);
  guchar* px = gdk_pixbuf_get_pixels(p);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      guchar* c = px + y * stride + x * channels;
      c[0] = static_cast<guchar>(x * 255 / w);
      c[1] = static_cast<guchar>(y * 255 / h);
      c[2] = 90;
      if (alpha) c[3] = 128;
    }
  gchar* buf = nullptr;
  gsize size = 0;
  EXPECT_TRUE(gdk_pixbuf_save_to_buffer(p, &buf, &size, type, nullptr, nullptr));
  std::string out(buf, size);
  g_free(buf);
  g_object_unref(p);
  return out;
}

std::string b64(const std::string& bytes) {
  return base64_encode_nopad(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

class Photos : public testing::VaultTest {
 protected:
  void SetUp() override { unlock(); }
  fs::path dir() const { return vault() / "attachments"; }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Runs f with the open session, as the handlers do.
  template <class F>
  auto with_session(F&& f) {
    return with_open_vault(state, std::forward<F>(f));
  }
};

TEST_F(Photos, EachKindGoesInSealedAndComesOutAsGiven) {
  struct Case {
    const char* type;
    const char* mime;
    bool alpha;
  } cases[] = {
      {"jpeg", "image/jpeg", false}, {"png", "image/png", true}, {"webp", "image/webp", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    std::string photo = make_photo(c.type, 1600, 900, c.alpha);
    Json added = ok("attachment_add", {{"data_b64", b64(photo)}});
    const std::string id = added["id"];
    EXPECT_EQ(added["type"], c.mime);
    EXPECT_EQ(added["width"], 1600);
    EXPECT_EQ(added["height"], 900);
    // On disk: sealed records only, nothing of the image's own bytes.
    std::string record = read(dir() / (id + ".vrj"));
    EXPECT_EQ(record.size(), photo.size() + 40);
    EXPECT_EQ(record.find(photo.substr(0, 16)), std::string::npos);
    auto opened =
        with_session([&](const VaultSession& s) { return attachment_open(s, id, false); });
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->bytes, photo);
    EXPECT_EQ(opened->mime, c.mime);
    auto thumb = with_session([&](const VaultSession& s) { return attachment_open(s, id, true); });
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->mime, "image/jpeg");
    auto small = decode_photo(thumb->bytes, false);
    ASSERT_TRUE(small);
    EXPECT_EQ(small->width, kThumbnailEdge);
    EXPECT_EQ(small->height, 288);
    // The same photo again is the same record.
    EXPECT_EQ(ok("attachment_add", {{"data_b64", b64(photo)}})["id"], id);
  }
  auto ids = with_session([](const VaultSession& s) { return attachment_ids(s); });
  ASSERT_TRUE(ids);
  EXPECT_EQ(ids->size(), 3u);
}

TEST_F(Photos, ARecordOpensOnlyUnderItsOwnName) {
  const std::string a = ok("attachment_add", {{"data_b64", b64(make_photo("png", 40, 30))}})["id"];
  const std::string b = ok("attachment_add", {{"data_b64", b64(make_photo("png", 30, 40))}})["id"];
  // b's thumbnail renamed to a's: it must not pass for a's.
  fs::copy_file(dir() / (b + ".thumb.vrj"), dir() / (a + ".thumb.vrj"),
                fs::copy_options::overwrite_existing);
  // and a thumbnail passed off as a photo
  fs::copy_file(dir() / (b + ".thumb.vrj"), dir() / (b + ".vrj"),
                fs::copy_options::overwrite_existing);
  auto thumb = with_session([&](const VaultSession& s) { return attachment_open(s, a, true); });
  EXPECT_FALSE(thumb);
  auto photo = with_session([&](const VaultSession& s) { return attachment_open(s, b, false); });
  EXPECT_FALSE(photo);
  auto good = with_session([&](const VaultSession& s) { return attachment_open(s, a, false); });
  EXPECT_TRUE(good);
}

TEST_F(Photos, WhatIsNoPhotoIsRefusedPlainlyAndNothingIsWritten) {
  std::string jpeg = make_photo("jpeg", 64, 64);
  struct Case {
    const char* what;
    std::string bytes;
    const char* says;
  } cases[] = {
      {"text", "dear diary, today I", "not a photo"},
      {"a torn JPEG", jpeg.substr(0, 40), "could not be read"},
      {"HEIC the decoder cannot read",
       std::string("\0\0\0\x18"
                   "ftypheic\0\0\0\0mif1heic",
                   24) +
           "garbage",
       "HEIC photo cannot be read on this machine"},
      {"too large", std::string("\xFF\xD8\xFF", 3) + std::string(kMaxPhotoBytes, 'x'),
       "larger than 32 MiB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string e = err("attachment_add", {{"data_b64", b64(c.bytes)}});
    EXPECT_NE(e.find(c.says), std::string::npos) << e;
  }
  bool absent = false;
  auto names = list_names(dir(), &absent);
  ASSERT_TRUE(names);
  EXPECT_TRUE(names->empty());
  EXPECT_NE(err("attachment_add", {{"data_b64", "not base64!"}}).find("not base64"),
            std::string::npos);
}

TEST_F(Photos, AnEntryListsItsPhotosAndTheSweepTakesOnlyWhatNothingNames) {
  const std::string kept =
      ok("attachment_add", {{"data_b64", b64(make_photo("jpeg", 50, 50))}})["id"];
  const std::string gone =
      ok("attachment_add", {{"data_b64", b64(make_photo("png", 50, 50))}})["id"];
  Json e = entry("e1", "2026-03-01", "a walk");
  e["attachments"] = Json::array({kept});
  ok("entry_save", {{"entry", e}});
  Json plain = entry("e2", "2026-03-02", "no photos");
  plain["attachments"] = Json::array();
  ok("entry_save", {{"entry", plain}});
  Json listed = ok("entry_load_all");
  ASSERT_EQ(listed.size(), 2u);
  for (const auto& x : listed) {
    if (x["id"] == "e1") {
      EXPECT_EQ(x["attachments"], Json::array({kept}));
    } else {
      EXPECT_FALSE(x.contains("attachments"));  // stored as before photos
    }
  }
  // Just added, the orphan may be ahead of its entry from the other device: kept for a day.
  EXPECT_EQ(ok("attachment_sweep")["removed"], 0);
  detail::set_sweep_grace(std::chrono::seconds(0));
  EXPECT_EQ(ok("attachment_sweep")["removed"], 1);
  detail::set_sweep_grace(std::chrono::hours(24));
  EXPECT_TRUE(fs::exists(dir() / (kept + ".vrj")));
  EXPECT_TRUE(fs::exists(dir() / (kept + ".thumb.vrj")));
  EXPECT_FALSE(fs::exists(dir() / (gone + ".vrj")));
  EXPECT_FALSE(fs::exists(dir() / (gone + ".thumb.vrj")));
  // An id that is no photo id is refused, so a list can never name a path.
  EXPECT_NE(err("entry_save", {{"entry",
                                [&] {
                                  Json bad = entry("e3", "2026-03-03");
                                  bad["attachments"] = Json::array({"../../etc/passwd"});
                                  return bad;
                                }()}})
                .find("attachments"),
            std::string::npos);
}

// The sweep looks ids up in what the holders' texts hold: any 32 hex digits in a row, wherever
// they stand, as a search of each text would find them.
TEST(PhotoIdsWithin, FindsAnIdWhereverASearchWould) {
  const std::string id = "0123456789abcdef0123456789abcdef";
  struct Case {
    std::string text;
    bool found;
  } cases[] = {
      {R"({"attachments":[")" + id + R"("]})", true},
      {"ff" + id + "00", true},  // inside a longer stretch of hex digits
      {id.substr(0, 16) + "-" + id.substr(16), false},
      {"0123456789ABCDEF0123456789abcdef", false},  // ids are lowercase
      {id.substr(0, 31), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(photo_ids_within({"x", c.text}).contains(id), c.found) << c.text;
}

// Deleted for good, by hand or by the trash's expiry: the entry's photos go in the same call,
// except those another entry, the trash or the draft still names.
TEST_F(Photos, DeletingForGoodTakesTheEntrysOwnPhotosAtOnce) {
  auto expire_all = [&] {
    return with_session([](const VaultSession& s) {
      return trash_expire(s, TrashClock::now() + kTrashKeeps + std::chrono::hours(1));
    });
  };
  // e1 and e3 lie in the trash; delete forever takes e1 alone, the expiry both.
  struct Way {
    const char* name;
    std::function<void()> drop;
    bool e3_stays;
  } ways[] = {
      {"delete forever",
       [&] {
         ok("trash_delete", {{"kind", "entry"}, {"id", "e1"}, {"date", "2026-03-01"}});
       },
       true},
      {"expiry",
       [&] {
         auto gone = expire_all();
         ASSERT_TRUE(gone);
         EXPECT_EQ(*gone, 2u);
       },
       false},
  };
  int seed = 0;
  auto add = [&] {
    ++seed;
    return ok("attachment_add", {{"data_b64", b64(make_photo("png", 40 + seed, 30))}})["id"]
        .get<std::string>();
  };
  auto held = [&](const std::string& id) { return fs::exists(dir() / (id + ".vrj")); };
  for (const Way& way : ways) {
    SCOPED_TRACE(way.name);
    const std::string own = add(), shared = add(), drafted = add(), trashed = add();
    Json e1 = entry("e1", "2026-03-01", "the lake");
    e1["attachments"] = Json::array({own, shared, drafted, trashed});
    Json e2 = entry("e2", "2026-03-02", "the lake again");
    e2["attachments"] = Json::array({shared});
    Json e3 = entry("e3", "2026-03-03", "thrown away too");
    e3["attachments"] = Json::array({trashed});
    for (const Json& e : {e1, e2, e3}) ok("entry_save", {{"entry", e}});
    ok("draft_save", {{"json", Json{{"text", "half"}, {"attachments", {drafted}}}.dump()}});
    ok("entry_trash", {{"entries", {{{"id", "e1"}, {"date", "2026-03-01"}}}}});
    ok("entry_trash", {{"entries", {{{"id", "e3"}, {"date", "2026-03-03"}}}}});

    way.drop();
    EXPECT_EQ(ok("trash_list").size(), way.e3_stays ? 1u : 0u);
    EXPECT_FALSE(held(own));
    EXPECT_FALSE(fs::exists(dir() / (own + ".thumb.vrj")));
    EXPECT_EQ(held(trashed), way.e3_stays) << "named by e3 while it lies in the trash";
    for (const auto& id : {shared, drafted})
      for (bool thumbnail : {false, true})
        EXPECT_TRUE(with_session([&](const VaultSession& s) {
          return attachment_open(s, id, thumbnail);
        })) << id;

    ok("entry_delete", {{"id", "e2"}, {"date", "2026-03-02"}});
    ok("draft_clear");
    ASSERT_TRUE(expire_all());
  }
}

// What deleting for good leaves to the sweep: a photo written after its entry went to the trash
// (added again and not yet in the draft), and every photo while an entry record does not open.
TEST_F(Photos, DeletingForGoodLeavesToTheSweepWhatItCannotBeSureOf) {
  const std::string again =
      ok("attachment_add", {{"data_b64", b64(make_photo("jpeg", 50, 40))}})["id"];
  Json e1 = entry("e1", "2026-03-01", "the lake");
  e1["attachments"] = Json::array({again});
  ok("entry_save", {{"entry", e1}});
  // In the trash since a minute ago; the photo's file is newer than that.
  ASSERT_TRUE(with_session([](const VaultSession& s) {
    return trash_entries(s, Json::array({{{"id", "e1"}, {"date", "2026-03-01"}}}),
                         TrashClock::now() - std::chrono::minutes(1));
  }));
  ok("trash_delete", {{"kind", "entry"}, {"id", "e1"}, {"date", "2026-03-01"}});
  EXPECT_TRUE(fs::exists(dir() / (again + ".vrj")));

  const std::string hidden =
      ok("attachment_add", {{"data_b64", b64(make_photo("png", 50, 40))}})["id"];
  Json e2 = entry("e2", "2026-03-02", "the hill");
  e2["attachments"] = Json::array({hidden});
  ok("entry_save", {{"entry", e2}});
  ok("entry_trash", {{"entries", {{{"id", "e2"}, {"date", "2026-03-02"}}}}});
  testing::write_file(vault() / "entries" / "2026-03-04_e4.vrj", "not a sealed record");
  ok("trash_delete", {{"kind", "entry"}, {"id", "e2"}, {"date", "2026-03-02"}});
  EXPECT_TRUE(fs::exists(dir() / (hidden + ".vrj")));

  // Once the record is gone, the sweep takes both.
  fs::remove(vault() / "entries" / "2026-03-04_e4.vrj");
  detail::set_sweep_grace(std::chrono::seconds(0));
  EXPECT_EQ(ok("attachment_sweep")["removed"], 2);
  detail::set_sweep_grace(std::chrono::hours(24));
}

TEST_F(Photos, BackupsAndReSealsCarryThemByteForByte) {
  std::string photo = make_photo("jpeg", 300, 200);
  const std::string id = ok("attachment_add", {{"data_b64", b64(photo)}})["id"];
  Json e = entry("e1", "2026-03-01", "with a photo");
  e["attachments"] = Json::array({id});
  ok("entry_save", {{"entry", e}});
  const std::string sealed = read(dir() / (id + ".vrj"));
  // The re-seal moves the photo and its thumbnail to the new key: both still open, sealed anew.
  ok("vault_reseal");
  EXPECT_NE(read(dir() / (id + ".vrj")), sealed);
  for (bool thumbnail : {false, true}) {
    auto opened =
        with_session([&](const VaultSession& s) { return attachment_open(s, id, thumbnail); });
    ASSERT_TRUE(opened) << thumbnail;
    if (!thumbnail) {
      EXPECT_EQ(opened->bytes, photo);
    }
  }
  // The re-seal's own archive holds them; the photo gone, then that backup restored: it is back
  // as it was sealed then.
  const Json names = ok("vault_backups");
  ASSERT_EQ(names.size(), 1u);
  const std::string name = names[0];
  const std::string resealed = read(dir() / (id + ".vrj"));
  ASSERT_TRUE(with_session([&](const VaultSession& s) { return attachment_remove(s, id); }));
  ok("vault_backup_restore", {{"name", name}});
  EXPECT_EQ(read(dir() / (id + ".vrj")), resealed);
  EXPECT_TRUE(fs::exists(dir() / (id + ".thumb.vrj")));
  unlock();
  auto opened = with_session([&](const VaultSession& s) { return attachment_open(s, id, false); });
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->bytes, photo);
  // And the wipe takes them with everything else.
  ok("vault_wipe");
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(Photos, AnExportWritesThemBesideTheEntryAndLinksThem) {
  std::string jpeg = make_photo("jpeg", 80, 60), png = make_photo("png", 60, 80);
  const std::string a = ok("attachment_add", {{"data_b64", b64(jpeg)}})["id"];
  const std::string b = ok("attachment_add", {{"data_b64", b64(png)}})["id"];
  Json e = entry("e1", "2026-03-01", "the lake");
  e["attachments"] = Json::array({a, b});
  ok("entry_save", {{"entry", e}});
  ok("entry_save", {{"entry", entry("e2", "2026-03-02", "a quiet day")}});
  const fs::path md = home.home() / "md", js = home.home() / "js";
  EXPECT_EQ(ok("vault_export", {{"dir", md.string()}, {"format", "markdown"}})["files"], 4);
  EXPECT_EQ(read(md / "2026-03-01_e1.photo-1.jpg"), jpeg);
  EXPECT_EQ(read(md / "2026-03-01_e1.photo-2.png"), png);
  std::string text = read(md / "2026-03-01_e1.md");
  EXPECT_NE(text.find("![photo 1](2026-03-01_e1.photo-1.jpg)"), std::string::npos) << text;
  EXPECT_NE(text.find("![photo 2](2026-03-01_e1.photo-2.png)"), std::string::npos) << text;
  EXPECT_EQ(read(md / "2026-03-02_e2.md").find("!["), std::string::npos);
  EXPECT_EQ(ok("vault_export", {{"dir", js.string()}, {"format", "json"}})["files"], 3);
  Json doc = Json::parse(read(js / "veyra-journal.json"));
  EXPECT_EQ(doc["entries"][0]["photos"],
            Json::array({"2026-03-01_e1.photo-1.jpg", "2026-03-01_e1.photo-2.png"}));
  EXPECT_FALSE(doc["entries"][1].contains("photos"));
  EXPECT_EQ(read(js / "2026-03-01_e1.photo-2.png"), png);
}

TEST_F(Photos, ADayOneArchiveBringsItsPhotosIntoTheVault) {
  std::ifstream in(std::string(VEYRA_TEST_DATA) + "/dayone-two-photos.zip", std::ios::binary);
  const std::string zip{std::istreambuf_iterator<char>(in), {}};
  const std::string token = ok("import_begin", {{"filename", "Export.zip"}})["token"];
  ok("import_append",
     {{"token", token}, {"bytesB64", b64(zip) + std::string((3 - zip.size() % 3) % 3, '=')}});
  Json run = ok("import_run", {{"token", token}});
  EXPECT_EQ(run["photos"], 1);  // the one the archive lacks stays a quiet "[photo]"
  Json page = ok("import_entries", {{"token", token}, {"from", 0}});
  ASSERT_EQ(page["entries"].size(), 1u);
  Json e = page["entries"][0];
  EXPECT_EQ(e["text"], "Up to the lake.\n\nThen over the hill.\n\n[photo]");
  ASSERT_EQ(e["photos"].size(), 2u);
  // The last page is out, yet the archive stays until its photos are taken.
  std::vector<std::string> ids;
  for (const auto& name : e["photos"]) {
    Json added = ok("attachment_add_import", {{"token", token}, {"name", name}});
    EXPECT_EQ(added["type"], "image/png");
    ids.push_back(added["id"]);
  }
  auto opened =
      with_session([&](const VaultSession& s) { return attachment_open(s, ids[1], false); });
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->bytes.substr(1, 3), "PNG");
  // Only what an entry named comes out of the archive.
  EXPECT_NE(err("attachment_add_import", {{"token", token}, {"name", "Journal.json"}})
                .find("no such photo"),
            std::string::npos);
  ok("import_cancel", {{"token", token}});
  EXPECT_NE(err("attachment_add_import", {{"token", token}, {"name", e["photos"][0]}})
                .find("no longer under way"),
            std::string::npos);
}

// Killed while adding photos: every photo the folder lists opens whole with its thumbnail, and the
// next unlock leaves nothing half-written behind.
TEST_F(Photos, KilledWhileAddingPhotosLosesNothing) {
  // Camera-sized: bytes after a JPEG's end are kept but not decoded, so the writes take a while.
  std::mt19937 rng(7);
  std::vector<std::string> photos;
  for (int k = 0; k < 4; ++k) {
    std::string p = make_photo("jpeg", 600 + 40 * k, 400);
    for (int i = 0; i < (3 << 20); ++i) p += static_cast<char>(rng());
    photos.push_back(std::move(p));
  }
  // Kills are spread over the time one add takes here, so that some land inside its writes.
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(with_session([&](const VaultSession& s) { return attachment_add(s, photos[0]); }));
  const long add_ms = std::max<long>(2, std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - t0)
                                            .count());
  int cut = 0, whole = 0;
  for (int round = 0; round < 60 && (cut == 0 || round < 4); ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Straight to the store: no worker pool survives fork.
      ::close(ready[0]);
      (void)!::write(ready[1], "x", 1);
      for (int i = 0;; ++i)
        (void)with_session([&](const VaultSession& s) {
          return attachment_add(s, photos[(round + i) % photos.size()] + std::to_string(round));
        });
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::milliseconds(static_cast<long>(rng() % (3 * add_ms))));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    for (const auto& e : fs::directory_iterator(dir()))
      if (e.path().filename().string().find(".tmp-") != std::string::npos) {
        ++cut;
        break;
      }
    ok("vault_lock");
    unlock();  // sweeps what a cut-short write left
    auto ids = with_session([](const VaultSession& s) { return attachment_ids(s); });
    ASSERT_TRUE(ids);
    whole = static_cast<int>(ids->size());
    for (const auto& id : *ids)
      for (bool thumbnail : {false, true}) {
        auto opened =
            with_session([&](const VaultSession& s) { return attachment_open(s, id, thumbnail); });
        EXPECT_TRUE(opened) << id << (thumbnail ? " thumbnail" : "");
      }
    for (const auto& e : fs::directory_iterator(dir()))
      EXPECT_EQ(e.path().filename().string().find(".tmp-"), std::string::npos) << e.path();
  }
  EXPECT_GT(cut, 0) << "no kill landed inside a write";
  EXPECT_GT(whole, 0) << "no photo was ever added whole";
}

// Killed while entries with photos are saved, trashed and deleted forever: no entry, in the
// journal or in the trash, ever names a photo that is gone; what a kill leaves is orphans only.
TEST_F(Photos, KilledWhileDeletingForeverLeavesNoEntryWithoutItsPhoto) {
  std::vector<std::string> photos;
  for (int k = 0; k < 12; ++k) photos.push_back(make_photo("png", 30 + k, 20));
  // One round's work, timed, so that the kills spread over it.
  auto work = [&](int i) -> Result<void> {
    return with_session([&](const VaultSession& s) -> Result<void> {
      auto added = attachment_add(s, photos[static_cast<std::size_t>(i) % photos.size()]);
      if (!added) return fail(std::move(added).error());
      const std::string id = "e" + std::to_string(i);
      Json e = entry(id, "2026-04-01", "by the water");
      e["attachments"] = Json::array({added->id});
      e["metrics"] = nullptr;
      VEYRA_TRY(entry_save(s, e));
      auto moved =
          trash_entries(s, Json::array({{{"id", id}, {"date", "2026-04-01"}}}), TrashClock::now());
      if (!moved) return fail(std::move(moved).error());
      return trash_delete(s, TrashKind::Entry, id, "2026-04-01");
    });
  };
  auto t0 = std::chrono::steady_clock::now();
  ASSERT_TRUE(work(0));
  const long round_us = std::max<long>(200, std::chrono::duration_cast<std::chrono::microseconds>(
                                                std::chrono::steady_clock::now() - t0)
                                                .count());
  std::mt19937 rng(11);
  int orphans = 0;
  for (int round = 1; round <= 40; ++round) {
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(ready[0]);
      (void)!::write(ready[1], "x", 1);
      for (int i = round * 1000;; ++i) (void)work(i);
    }
    ::close(ready[1]);
    char c;
    ASSERT_EQ(::read(ready[0], &c, 1), 1);
    ::close(ready[0]);
    std::this_thread::sleep_for(std::chrono::microseconds(rng() % (4 * round_us)));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    ok("vault_lock");
    unlock();
    std::vector<std::string> named;
    for (const Json& e : ok("entry_load_all"))
      for (const Json& id : e.value("attachments", Json::array())) named.push_back(id);
    for (const Json& item : ok("trash_list"))
      for (const Json& id : item["record"].value("attachments", Json::array())) named.push_back(id);
    for (const auto& id : named)
      for (bool thumbnail : {false, true})
        EXPECT_TRUE(with_session([&](const VaultSession& s) {
          return attachment_open(s, id, thumbnail);
        })) << "round "
            << round << ": " << id << (thumbnail ? " thumbnail" : "");
    auto ids = with_session([](const VaultSession& s) { return attachment_ids(s); });
    ASSERT_TRUE(ids);
    for (const auto& id : *ids)
      if (std::find(named.begin(), named.end(), id) == named.end()) ++orphans;
    // The sweep takes the orphans and nothing that is named.
    detail::set_sweep_grace(std::chrono::seconds(0));
    ok("attachment_sweep");
    detail::set_sweep_grace(std::chrono::hours(24));
    for (const auto& id : named) EXPECT_TRUE(fs::exists(dir() / (id + ".vrj"))) << id;
  }
  EXPECT_GT(orphans, 0) << "no kill landed inside a round";
}

TEST_F(Photos, TheOtherDevicesCopyOfAPhotoIsTheSamePhoto) {
  const std::string id = ok("attachment_add", {{"data_b64", b64(make_photo("png", 60, 40))}})["id"];
  auto copy_name = [&](const std::string& suffix) {
    return id + suffix + ".sync-conflict-20260301-101500-ABCDEFG.vrj";
  };
  // Sealed again elsewhere: other bytes, same photo. The copy goes.
  std::string mine = read(dir() / (id + ".vrj"));
  fs::copy_file(dir() / (id + ".vrj"), dir() / copy_name(""));
  // A thumbnail whose original is missing here: the copy takes its place.
  fs::rename(dir() / (id + ".thumb.vrj"), dir() / copy_name(".thumb"));
  Json merged = ok("sync_merge");
  EXPECT_EQ(merged["removed"], 2) << merged.dump();
  EXPECT_TRUE(merged["left"].empty()) << merged.dump();
  EXPECT_FALSE(fs::exists(dir() / copy_name("")));
  EXPECT_FALSE(fs::exists(dir() / copy_name(".thumb")));
  EXPECT_EQ(read(dir() / (id + ".vrj")), mine);
  EXPECT_TRUE(with_session([&](const VaultSession& s) { return attachment_open(s, id, true); }));
}

}  // namespace
}  // namespace veyra
