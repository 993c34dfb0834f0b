// bench_keep: export, passphrase change, re-seal and the daily backup on a 10,000-entry vault.
// Each figure stands beside a baseline timed in the same run: what the task cannot avoid doing.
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
#include "keep/backup.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/vault.hpp"

using namespace veyra;
namespace fs = std::filesystem;

namespace {

constexpr int kCount = 10000;

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Takes a copy because it sorts. The vector must not be empty; three samples yield index 1 and
// five yield index 2.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Only words for the printed line. A FAIL here does not reach the exit status, which follows ok
// alone.
const char* verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

// Hands a.ok back so that a call can be chained with && or folded into ok with &=, and prints only
// on failure.
bool ok_or_say(const Answer& a, const char* what) {
  if (!a.ok) std::fprintf(stderr, "%s failed: %s\n", what, a.error.c_str());
  return a.ok;
}

std::string words(std::mt19937& rng, int n) {
  static const char* const kWords[] = {"the",   "morning", "light", "was",   "soft",   "and",
                                       "I",     "thought", "about", "what",  "she",    "said",
                                       "river", "quiet",   "never", "again", "coffee", "window"};
  std::string out;
  for (int i = 0; i < n; ++i) {
    // Every seventeenth word starts a new line after a full stop, and the others follow a space.
    // With n = 250 the breaks fall before words 17, 34 and so on up to 238, giving 15 lines.
    if (i) out += i % 17 == 0 ? ".\n" : " ";
    out += kWords[rng() % std::size(kWords)];
  }
  return out;
}

// Setup writes records directly: what is measured is the task, not 10,000 fsyncs of setup.
bool fill(AppState& state, int count) {
  std::mt19937 rng(7);
  auto made = with_open_vault(state, [&](const VaultSession& s) -> Result<int> {
    // Derived once and used for all records, so the setup loop pays for sealing but not for
    // repeated key derivation.
    Key32 sub = derive_subkey(s.key, kEntriesLabel);
    for (int i = 0; i < count; ++i) {
      // The counter makes every id unique, which the file name below depends on because dates
      // recur.
      std::string id = "e-" + std::to_string(1700000000000LL + i);
      char date[16];
      // Every part stays in range: years 2010 to 2024, months 1 to 12, days 1 to 28. i = 0 gives
      // 2010-01-01 and i = 29 gives 2024-06-02. The three cycles line up again after 420 entries.
      std::snprintf(date, sizeof date, "20%02d-%02d-%02d", 10 + i % 15, 1 + i % 12, 1 + i % 28);
      Json e = {{"id", id},
                {"date", date},
                {"text", words(rng, 250)},
                {"mood", 1 + i % 5},
                {"tags", {"daily"}}};
      auto plain = entry_plaintext(e);
      if (!plain) return fail(plain.error());
      // The last argument contains the entry's id, so it differs for every record. The vault has
      // to read these records back later: the export and the final listing are both checked
      // against kCount.
      auto rec = seal(sub, *plain, "entries/v1|" + id);
      if (!rec) return fail(rec.error());
      std::ofstream(s.dir / "entries" / (std::string(date) + "_" + id + ".vrj"), std::ios::binary)
          .write(reinterpret_cast<const char*>(rec->data()),
                 static_cast<std::streamsize>(rec->size()));
    }
    return count;
  });
  if (!made) std::fprintf(stderr, "setup failed: %s\n", made.error().text().c_str());
  return made.has_value();
}

// Times one Argon2id derivation with the vault's own cost settings and salt, as the floor for a
// passphrase change. The salt is decoded before the clock starts and must decode, since the result
// is used directly. The derived bytes are thrown away.
double bare_argon(const KdfParams& kdf, const std::string& pass) {
  auto salt = base64_decode_nopad(kdf.salt_b64);
  return seconds_of([&] {
    std::uint8_t out[32];
    argon2_context ctx{};
    ctx.out = out;
    ctx.outlen = 32;
    // argon2_context wants a non-const password pointer, so it gets a local copy and the caller's
    // string stays untouched.
    std::string p = pass;
    ctx.pwd = reinterpret_cast<std::uint8_t*>(p.data());
    ctx.pwdlen = static_cast<std::uint32_t>(p.size());
    ctx.salt = salt->data();
    ctx.saltlen = static_cast<std::uint32_t>(salt->size());
    ctx.t_cost = kdf.t_cost;
    ctx.m_cost = kdf.m_cost;
    // Lanes are part of the Argon2 computation and change its output, while the thread count
    // affects only how fast the lanes are filled.
    ctx.lanes = kdf.p_cost;
    ctx.threads = argon2_threads(kdf.p_cost);
    ctx.version = ARGON2_VERSION_13;
    (void)argon2_ctx(&ctx, Argon2_id);
  });
}

// Counts regular files at the top level only; subdirectories are neither counted nor entered.
std::size_t files_in(const fs::path& dir) {
  std::size_t n = 0;
  for (const auto& e : fs::directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

}  // namespace

int main() {
  std::string tmpl = (fs::temp_directory_path() / "veyra-bench-keep-XXXXXX").string();
  // mkdtemp replaces the X characters inside tmpl itself, so root has to be taken from it
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  // HOME must change before the settings are read and the state is built. The vault then lands
  // under root, where the code below expects to find root / "Veyra".
  setenv("HOME", root.c_str(), 1);
  AppState state(read_server_settings());
  const CommandTable& table = command_table();
  auto run = [&](const char* cmd, Json args = Json::object()) {
    return dispatch(state, table, cmd, args);
  };
  // Unlocking comes first because fill needs an open vault, and && skips the setup if it fails.
  // The passphrase must match the initial value of current further down.
  bool ok = ok_or_say(run("vault_unlock", {{"passphrase", "first passphrase"}}), "vault_unlock") &&
            fill(state, kCount);
  if (!ok) return 1;
  const fs::path vault = root / "Veyra";

  // Baseline of export and backup: the listing every export starts with.
  std::vector<double> list_t;
  for (int i = 0; i < 3; ++i) list_t.push_back(seconds_of([&] { ok &= run("entry_load_all").ok; }));
  const double listing = median(list_t);

  // These add up a third of each run and so end as means, while the listing figure is a median.
  // Runs of 1.2, 1.5 and 1.8 s contribute 0.4 + 0.5 + 0.6 = 1.5 s.
  double md = 0, js = 0;
  for (int i = 0; i < 3; ++i) {
    fs::path out = root / ("md" + std::to_string(i));
    md +=
        seconds_of([&] {
          ok &= ok_or_say(run("vault_export", {{"dir", out}, {"format", "markdown"}}), "export md");
        }) /
        3;
    // Markdown export must leave exactly one top-level file per entry, so an extra regular file
    // there fails the run just as a missing one does.
    ok &= files_in(out) == kCount;
    fs::path jout = root / ("js" + std::to_string(i));
    js +=
        seconds_of([&] {
          ok &= ok_or_say(run("vault_export", {{"dir", jout}, {"format", "json"}}), "export json");
        }) /
        3;
    fs::remove_all(out);
    fs::remove_all(jout);
  }
  std::printf(
      "export: markdown %.0f ms (target <= 2000 ms) %s, json %.0f ms (target <= 1000 ms) %s; "
      "entry_load_all baseline %.0f ms, ratios %.2f and %.2f\n",
      md * 1e3, verdict(md <= 2.0), js * 1e3, verdict(js <= 1.0), listing * 1e3, md / listing,
      js / listing);

  // Passphrase change: two derivations (the current passphrase is checked, the new one derived)
  // and one atomic write, whatever the size of the journal.
  auto kdf = with_open_vault(
      state, [](const VaultSession& s) -> Result<KdfParams> { return s.manifest.kdf; });
  // kdf is a copy taken before the first change. The baseline keeps using its cost settings and
  // salt in all five rounds, although the passphrase moves on.
  std::vector<double> change_t, base_t;
  std::string current = "first passphrase";
  for (int i = 0; i < 5; ++i) {
    std::string next = "passphrase " + std::to_string(i);
    // The baseline uses the same two passphrases as the change that follows it, and is timed in
    // the same round so that machine drift touches both.
    base_t.push_back(
        bare_argon(*kdf, current) + bare_argon(*kdf, next) + seconds_of([&] {
          ok &= write_file_atomic(root / "probe.json", std::string(400, 'x')).has_value();
        }));
    change_t.push_back(seconds_of([&] {
      ok &= ok_or_say(run("vault_change_passphrase", {{"current", current}, {"next", next}}),
                      "change");
    }));
    // The changes form a chain: round 0 goes from "first passphrase" to "passphrase 0", round 1
    // from there to "passphrase 1". Without this step the next round would present an outdated
    // passphrase.
    current = next;
  }
  double ch = median(change_t), cb = median(base_t);
  std::printf(
      "passphrase change on %d entries: %.0f ms; two bare Argon2id + one atomic write %.0f ms, "
      "ratio %.3f (target <= 1.2) %s; as a share of one derivation plus one write %.2f\n",
      kCount, ch * 1e3, cb * 1e3, ch / cb, verdict(ch / cb <= 1.2), ch / (cb / 2));

  // Daily backup: reading every record and one atomic write of the archive are the floor.
  std::vector<double> bk_t, bb_t;
  for (int i = 0; i < 3; ++i) {
    bb_t.push_back(seconds_of([&] {
      std::string all;
      for (const auto& e : fs::directory_iterator(vault / "entries")) {
        auto b = read_whole_file(e.path());
        if (b) all.append(reinterpret_cast<const char*>(b->data()), b->size());
      }
      ok &= write_file_atomic(root / "probe.bin", all).has_value();
    }));
    // Removes the previous round's backup outside the timed section, so each round starts with
    // none in place.
    fs::remove_all(root / "Veyra-backups");
    bk_t.push_back(seconds_of([&] { ok &= ok_or_say(run("vault_backup_daily"), "backup"); }));
  }
  double bk = median(bk_t), bb = median(bb_t);
  std::printf(
      "daily backup of %d entries: %.0f ms (target <= 1000 ms) %s; read-all + one write %.0f ms, "
      "ratio %.2f\n",
      kCount, bk * 1e3, verdict(bk <= 1.0), bb * 1e3, bk / bb);

  // Re-seal: every record opened, sealed again and replaced durably.
  double rs = seconds_of([&] { ok &= ok_or_say(run("vault_reseal"), "reseal"); });
  std::printf(
      "re-seal of %d entries: %.2f s (target <= 10 s) %s; entry_load_all baseline %.0f ms, ratio "
      "%.1f\n",
      kCount, rs, verdict(rs <= 10.0), listing * 1e3, rs / listing);
  // Lists the journal after the re-seal and requires the full count, so a re-seal that lost
  // entries fails the run even if its time was good.
  ok &= run("entry_load_all").value.size() == kCount;

  std::error_code ec;
  // The error_code overload does not throw, so a failed clean-up cannot change the exit status.
  fs::remove_all(root, ec);
  return ok ? 0 : 1;
}
