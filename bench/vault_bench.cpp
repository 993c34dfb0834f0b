// bench_vault: unlock against bare Argon2id, listing against a bare read-and-open loop.
// Each pair is timed alternately in the same run; the medians are compared.
#include <argon2.h>
#include <dirent.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/vault.hpp"

using namespace veyra;
namespace fs = std::filesystem;

namespace {

// The call returns only after f has finished, so values that a lambda writes into captured locals
// are ready to check once the time is known.
double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sorting a copy leaves the samples as they were. The eleven unlock rounds give index 5 and the
// seven counted listing rounds give index 3; an empty list has no median and must not be passed.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

bool expect_ok(const Answer& a, const char* what) {
  if (!a.ok) std::fprintf(stderr, "%s failed: %s\n", what, a.error.c_str());
  return a.ok;
}

const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// The return value says whether every timed call worked. The ratio against 1.10 is only printed,
// so a slow machine does not fail the run. The first unlock creates the vault and is not timed.
bool bench_unlock(AppState& state, const CommandTable& table) {
  const Json args = {{"passphrase", "a passphrase of ordinary length"}};
  if (!expect_ok(dispatch(state, table, "vault_unlock", args), "vault_unlock (create)"))
    return false;
  // The parameters are copied out of the manifest while the vault is open, so they remain usable
  // after the lock. Taking them from there makes the bare hash do the same work as the unlock.
  auto kdf = with_open_vault(
      state, [](const VaultSession& s) -> Result<KdfParams> { return s.manifest.kdf; });
  dispatch(state, table, "vault_lock", Json::object());
  if (!kdf) return false;
  auto salt = base64_decode_nopad(kdf->salt_b64);
  if (!salt) return false;
  // The argon2 context takes a non-const password pointer, so the bytes need a mutable string.
  std::string pass = args["passphrase"];

  std::vector<double> unlock_t, bare_t;
  bool ok = true;
  for (int i = 0; i < 11; ++i) {
    bare_t.push_back(seconds_of([&] {
      std::uint8_t out[32];
      // Zeroing leaves the optional secret, associated data and allocator callbacks unset. It also
      // leaves the flags at their default, under which the library does not wipe the password, so
      // pass can be used again in the next round.
      argon2_context ctx{};
      ctx.out = out;
      ctx.outlen = 32;
      ctx.pwd = reinterpret_cast<std::uint8_t*>(pass.data());
      ctx.pwdlen = static_cast<std::uint32_t>(pass.size());
      ctx.salt = salt->data();
      ctx.saltlen = static_cast<std::uint32_t>(salt->size());
      ctx.t_cost = kdf->t_cost;
      ctx.m_cost = kdf->m_cost;
      ctx.lanes = kdf->p_cost;
      // In Argon2 the lanes shape the hash while threads only decide how many run at once, so this
      // affects the time and not the output.
      ctx.threads = argon2_threads(kdf->p_cost);
      ctx.version = ARGON2_VERSION_13;
      ok &= argon2_ctx(&ctx, Argon2_id) == ARGON2_OK;
    }));
    unlock_t.push_back(seconds_of(
        [&] { ok &= expect_ok(dispatch(state, table, "vault_unlock", args), "vault_unlock"); }));
    // Locking is outside the timing, and it makes the next round start from a locked vault again.
    dispatch(state, table, "vault_lock", Json::object());
  }
  double u = median(unlock_t), b = median(bare_t), ratio = u / b;
  std::printf(
      "unlock: vault_unlock %.1f ms, bare Argon2id (m=%u t=%u p=%u, %u threads) %.1f ms, "
      "ratio %.3f (target <= 1.10) %s\n",
      u * 1e3, kdf->m_cost, kdf->t_cost, kdf->p_cost, argon2_threads(kdf->p_cost), b * 1e3, ratio,
      verdict(ratio <= 1.10));
  return ok;
}

// The generator is passed by reference so that its state moves on and each entry gets a different
// text. Its fixed seed makes the journal the same in every run.
std::string words(std::mt19937& rng, int n) {
  static const char* const kWords[] = {
      "the",    "morning", "light",   "was",      "soft",      "and",     "I",        "thought",
      "about",  "what",    "she",     "said",     "yesterday", "walking", "river",    "quiet",
      "never",  "again",   "perhaps", "tomorrow", "coffee",    "window",  "remember", "because",
      "little", "strange", "dream",   "house",    "letter",    "wrote",   "feeling",  "tired"};
  std::string out;
  for (int i = 0; i < n; ++i) {
    // No separator comes before the first word. A full stop follows every 17 words, so 250 words
    // have 14 of them, before words 17, 34 and so on to 238.
    if (i) out += i % 17 == 0 ? ". " : " ";
    out += kWords[rng() % std::size(kWords)];
  }
  return out;
}

// As with the unlock, the return value covers whether all entries were read, while the two speed
// targets are only printed.
bool bench_listing(AppState& state, const CommandTable& table) {
  constexpr int kCount = 10000;
  if (!expect_ok(dispatch(state, table, "vault_unlock", {{"passphrase", "p"}}), "vault_unlock"))
    return false;
  // Setup writes the records directly: what is measured is the listing, not 10,000 fsyncs.
  std::mt19937 rng(7);
  auto made = with_open_vault(state, [&](const VaultSession& s) -> Result<int> {
    Key32 sub = derive_subkey(s.key, kEntriesLabel);
    for (int i = 0; i < kCount; ++i) {
      std::string id = "e-" + std::to_string(1700000000000LL + i);
      char date[16];
      // Entry 100 gives year 10 + 10 = 20, month 1 + 4 = 5 and day 1 + 16 = 17, so 2020-05-17. The
      // dates repeat after 420 entries, so it is the id that keeps the file names distinct.
      std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28);
      Json e = {{"id", id},
                {"date", date},
                {"text", words(rng, 250)},
                {"mood", 1 + i % 5},
                {"tags", {"daily", "notes"}},
                {"metrics",
                 {{"wordCount", 250},
                  {"valence", 0.1},
                  {"selfFocus", 0.2},
                  {"intensity", 0.3},
                  {"futureRatio", 0.4},
                  {"richness", 0.5}}}};
      auto plain = entry_plaintext(e);
      if (!plain) return fail(plain.error());
      // The same string must be given when the record is opened. The bare loop rebuilds it from
      // the id in the file name, so the label and the naming below have to change together.
      auto rec = seal(sub, *plain, "entries/v1|" + id);
      if (!rec) return fail(rec.error());
      std::ofstream(s.dir / "entries" / (std::string(date) + "_" + id + ".vrj"), std::ios::binary)
          .write(reinterpret_cast<const char*>(rec->data()),
                 static_cast<std::streamsize>(rec->size()));
    }
    return kCount;
  });
  if (!made) {
    std::fprintf(stderr, "setup failed: %s\n", made.error().text().c_str());
    return false;
  }

  std::vector<double> list_t, bare_t;
  bool ok = true;
  std::size_t bytes_total = 0;
  // Round 0 warms the page cache and the allocator for both sides and is not counted.
  for (int i = 0; i < 8; ++i) {
    // Clearing happens at the start of round 1, before its samples are added, which leaves seven
    // per side.
    if (i == 1) list_t.clear(), bare_t.clear();
    bare_t.push_back(seconds_of([&] {
      auto r = with_open_vault(state, [&](const VaultSession& s) -> Result<std::size_t> {
        Key32 sub = derive_subkey(s.key, kEntriesLabel);
        const fs::path dir = s.dir / "entries";
        DIR* d = ::opendir(dir.c_str());
        std::size_t opened = 0;
        // Reset in each round, so the printed size is that of one pass and not the sum of eight.
        bytes_total = 0;
        while (dirent* e = ::readdir(d)) {
          std::string_view name = e->d_name;
          // This also passes over the directory's own "." and ".." entries.
          if (!name.ends_with(".vrj")) continue;
          auto bytes = read_whole_file(dir / e->d_name);
          if (!bytes) continue;
          auto plain =
              open_sealed(sub, *bytes, "entries/v1|" + std::string(entry_id_from_file_name(name)));
          // A file that cannot be read or opened is skipped and not counted, so the total then
          // falls short of kCount and the check after the loop turns ok false.
          if (plain) {
            ++opened;
            bytes_total += plain->size();
          }
        }
        ::closedir(d);
        return opened;
      });
      ok &= r && *r == kCount;
    }));
    Answer a = Answer::failure(AppError::internal("not run"));
    // The result is freed outside the timing: the caller's business, not the listing's.
    list_t.push_back(
        seconds_of([&] { a = dispatch(state, table, "entry_load_all", Json::object()); }));
    // The size is compared as well, so that a listing that answered with fewer entries cannot pass
    // for a fast one.
    ok &= expect_ok(a, "entry_load_all") && a.value.size() == kCount;
  }
  double l = median(list_t), b = median(bare_t), ratio = l / b;
  std::printf(
      "listing: entry_load_all %.1f ms over %d entries (%.1f MB of JSON), bare read-and-open "
      "loop %.1f ms, ratio %.3f (target <= 1.5) %s; absolute %.3f s (target < 0.5 s) %s\n",
      l * 1e3, kCount, bytes_total / 1e6, b * 1e3, ratio, verdict(ratio <= 1.5), l,
      verdict(l < 0.5));
  return ok;
}

}  // namespace

// An optional argument, "unlock" or "listing", runs only that pair.
int main(int argc, char** argv) {
  const std::string only = argc > 1 ? argv[1] : "";
  std::string tmpl = (fs::temp_directory_path() / "veyra-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  bool ok = true;
  if (only.empty() || only == "unlock") {
    // Each pair has its own home because the two use different passphrases, and each needs to
    // create its vault by its first unlock.
    setenv("HOME", (root / "unlock").c_str(), 1);
    AppState state(read_server_settings());
    ok &= bench_unlock(state, command_table());
  }
  if (only.empty() || only == "listing") {
    setenv("HOME", (root / "listing").c_str(), 1);
    AppState state(read_server_settings());
    ok &= bench_listing(state, command_table());
  }
  std::error_code ec;
  fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
