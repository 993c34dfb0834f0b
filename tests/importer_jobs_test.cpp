// The window's import in steps, through the command table: the file in pieces, the reading on a
// worker with its progress, the entries in pages.
#include <gtest/gtest.h>

#include <sodium.h>

#include <cstdio>
#include <string>

#include "importer/jobs.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "support/testing.hpp"

namespace veyra {
namespace {

std::string b64(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();  // terminator
  return out;
}

class ImportSteps : public ::testing::Test {
 protected:
  Answer call(const std::string& cmd, const Json& args) {
    return dispatch(state_, command_table(), cmd, args);
  }
  std::string begin(const std::string& name) {
    Answer a = call("import_begin", {{"filename", name}});
    EXPECT_TRUE(a.ok) << a.error;
    return a.ok ? a.value["token"].get<std::string>() : std::string(32, '0');
  }
  // Sends the bytes in pieces of `piece` bytes, as the window does: as they are (the app
  // scheme's way) and in base64 through the bridge, in turn, into the same file.
  void send(const std::string& token, std::string_view bytes, std::size_t piece) {
    bool raw = true;
    for (std::size_t at = 0; at < bytes.size(); at += piece, raw = !raw) {
      if (raw) {
        auto added = importer::import_append_raw(token, bytes.substr(at, piece));
        ASSERT_TRUE(added) << added.error().text();
        continue;
      }
      Answer a =
          call("import_append", {{"token", token}, {"bytesB64", b64(bytes.substr(at, piece))}});
      ASSERT_TRUE(a.ok) << a.error;
    }
  }
  AppState state_{read_server_settings()};
};

TEST_F(ImportSteps, PiecesReadingAndPages) {
  // Long entries, so the pages are cut by size: about 4 MiB of text.
  std::string diary;
  std::string words(40'000, 'w');
  for (int d = 1; d <= 28; ++d)
    for (int m = 1; m <= 4; ++m)
      diary += "2021-0" + std::to_string(m) + (d < 10 ? "-0" : "-") + std::to_string(d) + "\n" +
               words + "\n\n";
  std::string token = begin("diary.txt");
  send(token, diary, 3 * 4096);  // pieces whose base64 has no padding but the last

  Answer read = call("import_run", {{"token", token}});
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(read.value["format"], "text");
  EXPECT_EQ(read.value["total"], 112);
  EXPECT_FALSE(read.value.contains("entries"));
  unsigned char hash[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(hash, reinterpret_cast<const unsigned char*>(diary.data()), diary.size());
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02x", hash[i]);
  EXPECT_EQ(read.value["digest"], hex);
  Answer progress = call("import_progress", {{"token", token}});
  ASSERT_TRUE(progress.ok) << progress.error;
  EXPECT_EQ(progress.value["found"], 112);
  EXPECT_EQ(progress.value["running"], false);
  // The bytes went once they were read.
  EXPECT_FALSE(call("import_append", {{"token", token}, {"bytesB64", b64("x")}}).ok);

  std::size_t got = 0, pages = 0;
  Json from = 0;
  while (!from.is_null()) {
    Answer page = call("import_entries", {{"token", token}, {"from", from}});
    ASSERT_TRUE(page.ok) << page.error;
    for (const Json& e : page.value["entries"]) EXPECT_EQ(e["text"], words);
    got += page.value["entries"].size();
    from = page.value["next"];
    ++pages;
  }
  EXPECT_EQ(got, 112u);
  EXPECT_GT(pages, 3u);
  // The last page let the import go.
  Answer gone = call("import_progress", {{"token", token}});
  ASSERT_FALSE(gone.ok);
  EXPECT_EQ(gone.error, "import: this import is no longer under way; pick the file again");
}

TEST_F(ImportSteps, Refusals) {
  struct Case {
    const char* name;
    std::string cmd;
    Json args;
    std::string error;
  };
  std::string token = begin("notes.txt");
  std::string other = begin("notes.odd");
  ASSERT_TRUE(call("import_cancel", {{"token", other}}).ok);
  std::string unknown = begin("x.odd");
  const Case cases[] = {
      {"a token not made here",
       "import_run",
       {{"token", "../../etc/passwd"}},
       "import_run: argument `token`: must be a token from import_begin"},
      {"a cancelled import",
       "import_run",
       {{"token", other}},
       "import: this import is no longer under way; pick the file again"},
      {"entries before the reading",
       "import_entries",
       {{"token", token}, {"from", 0}},
       "import: this import is not read yet"},
      {"bad base64", "import_append", {{"token", token}, {"bytesB64", "@@@@"}}, ""},
      {"an unsupported format fails at the reading",
       "import_run",
       {{"token", unknown}},
       "import: unsupported format .odd"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = call(c.cmd, c.args);
    ASSERT_FALSE(a.ok);
    EXPECT_TRUE(a.error.starts_with(c.error)) << a.error;
  }
  // A failed reading lets the import go.
  EXPECT_FALSE(call("import_progress", {{"token", unknown}}).ok);
}

TEST_F(ImportSteps, OnlyTheNewestFewWait) {
  std::string first = begin("a.txt");
  for (int i = 0; i < 4; ++i) begin("b.txt");
  EXPECT_FALSE(call("import_progress", {{"token", first}}).ok);
}

}  // namespace
}  // namespace veyra
