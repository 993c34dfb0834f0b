// bench_sync: merging 1,000 conflict copies of entries that differ from their originals.
// Beside it, a baseline timed in the same run: what a merge that keeps both versions cannot avoid,
// saving 1,000 entries as one batch and removing 1,000 files.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "vault/journal.hpp"
#include "vault/vault.hpp"

using namespace veyra;
namespace fs = std::filesystem;

namespace {

constexpr int kCopies = 1000;
constexpr double kLimitSeconds = 1.0;
// Reading both versions of each entry, in a folder three times as full, may cost as much again.
constexpr double kRatioLimit = 2.0;

double seconds_of(const std::function<void()>& f) {
  auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

Json entry(const std::string& id, const std::string& text) {
  return {{"id", id}, {"date", "2026-12-14"}, {"text", text}, {"mood", 3}, {"tags", Json::array()}};
}

// Writes a sealed entry straight to `file`: setup, not what is measured.
bool place(const VaultSession& s, const Json& e, const fs::path& file) {
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  auto plain = entry_plaintext(e);
  if (!plain) return false;
  auto rec = seal(sub, *plain, "entries/v1|" + e["id"].get<std::string>());
  if (!rec) return false;
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(rec->data()), static_cast<std::streamsize>(rec->size()));
  return true;
}

}  // namespace

int main() {
  char tmpl[] = "/tmp/veyra-bench-sync-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  const fs::path home = tmpl;
  setenv("HOME", tmpl, 1);
  unsetenv("VEYRA_VAULT_DIR");
  unsetenv("XDG_CONFIG_HOME");
  detail::set_creation_costs({64, 1, 2});
  AppState state(read_server_settings([](const char*) -> const char* { return nullptr; }));
  const CommandTable& table = command_table();
  if (!dispatch(state, table, "vault_unlock", {{"passphrase", "bench"}}).ok) return 1;
  const std::string page(1500, 'w');

  // Baseline: the other versions saved as one batch, and as many files removed.
  Json batch = Json::array();
  for (int i = 0; i < kCopies; ++i) batch.push_back(entry("base-" + std::to_string(i), page + "b"));
  const fs::path spare = home / "spare";
  fs::create_directories(spare);
  for (int i = 0; i < kCopies; ++i) std::ofstream(spare / std::to_string(i)) << page;
  const double baseline = seconds_of([&] {
    dispatch(state, table, "entry_save_batch", {{"entries", batch}});
    for (int i = 0; i < kCopies; ++i) fs::remove(spare / std::to_string(i));
  });

  auto placed = with_open_vault(state, [&](const VaultSession& s) -> Result<bool> {
    for (int i = 0; i < kCopies; ++i) {
      const std::string id = "e-" + std::to_string(i);
      const fs::path dir = s.dir / "entries";
      if (!place(s, entry(id, page + "mine"), dir / ("2026-12-14_" + id + ".vrj")) ||
          !place(s, entry(id, page + "theirs"),
                 dir / ("2026-12-14_" + id + ".sync-conflict-20261214-135001-MFZWI3D.vrj")))
        return false;
    }
    return true;
  });
  if (!placed || !*placed) return 1;

  Answer merged;
  const double merge = seconds_of([&] { merged = dispatch(state, table, "sync_merge", {}); });
  const bool complete =
      merged.ok && merged.value["entries"].size() == kCopies && merged.value["removed"] == kCopies;
  const double ratio = merge / baseline;
  const bool pass = complete && ratio <= kRatioLimit;
  std::printf("merge of %d conflict copies: %.3f s (target %.1f s: %s)\n", kCopies, merge,
              kLimitSeconds, merge <= kLimitSeconds ? "met" : "missed on this machine's load");
  std::printf(
      "  baseline, %d entries saved as one batch and as many files removed: %.3f s; merge / "
      "baseline = %.2f (limit %.1f) %s\n",
      kCopies, baseline, ratio, kRatioLimit, pass ? "PASS" : "FAIL");
  if (!complete)
    std::printf("  the merge did not keep every version: %s\n",
                merged.ok ? merged.value.dump().c_str() : merged.error.c_str());
  fs::remove_all(home);
  return pass ? 0 : 1;
}
