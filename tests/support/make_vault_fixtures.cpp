// Writes the vault folders and archives under tests/data/vaults once, with today's code, a cheap
// KDF and fixed passphrases, so later code is tested against files it did not write itself:
//   build/bin/make_vault_fixtures tests/data/vaults
// Each folder's expected outcome is in tests/data/vaults/README.md; tests/vault_fixtures_test.cpp
// opens them. Refuses to run over an existing folder: the fixtures are not rewritten.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "crypto/crypto.hpp"
#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/front_door.hpp"
#include "support/testing.hpp"
#include "support/vault_fixtures.hpp"
#include "vault/keywrap.hpp"
#include "vault/manifest.hpp"
#include "vault/rekey.hpp"
#include "vault/vault.hpp"

using namespace veyra;
using namespace veyra::testing;
namespace fs = std::filesystem;

namespace {

Json must(AppState& state, const std::string& cmd, Json args = Json::object()) {
  Answer a = dispatch(state, command_table(), cmd, std::move(args));
  if (!a.ok) throw std::runtime_error(cmd + ": " + a.error);
  return a.value;
}

template <class T>
T must(Result<T> r, const char* what) {
  if (!r) throw std::runtime_error(std::string(what) + ": " + r.error().text());
  return std::move(r).value();
}

// A copy of a vault folder with only the vault's own files: no lock, no temporary files.
void copy_vault(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    const fs::path rel = e.path().lexically_relative(from);
    if (e.is_directory()) {
      fs::create_directories(to / rel);
    } else if (e.is_regular_file() && rel.filename().string().find(".tmp-") == std::string::npos &&
               rel.filename() != ".veyra-lock") {
      fs::copy_file(e.path(), to / rel);
    }
  }
}

VaultManifest manifest_of(const fs::path& dir) {
  return must(parse_manifest(read_file(dir / "vault.json")), "vault.json");
}

void write_manifest(const fs::path& dir, const VaultManifest& m) {
  write_file(dir / "vault.json", manifest_to_text(m));
}

// A re-seal cut short after its first half: vault.json names the next key, and the sentinel and
// the first half of the records (in name order) are sealed under it, the rest under the old key.
void cut_reseal_short(const fs::path& dir, std::string_view passphrase) {
  VaultManifest m = manifest_of(dir);
  VaultKeys keys = must(derive_vault_keys(passphrase, m), "derive");
  Key32 next = fresh_key();
  m.next_wrapped_key_b64 = must(wrap_data_key(keys.wrap, next, kNextWrappedAad), "wrap");
  write_manifest(dir, m);
  auto files = must(list_sealed_files(dir, nullptr), "list");
  std::sort(files.begin(), files.end(), [](const RecordFile& a, const RecordFile& b) {
    const bool sa = a.rel.filename() == ".sentinel", sb = b.rel.filename() == ".sentinel";
    return sa != sb ? sa : a.rel < b.rel;
  });
  for (std::size_t i = 0; i < (files.size() + 1) / 2; ++i) {
    const RecordFile& f = files[i];
    const std::string bytes = read_file(dir / f.rel);
    Bytes record(bytes.begin(), bytes.end());
    std::string plain = must(open_sealed(derive_subkey(keys.data, f.label), record, f.aad), "open");
    Bytes moved = must(seal(derive_subkey(next, f.label), plain, f.aad), "seal");
    write_file(dir / f.rel, std::string(moved.begin(), moved.end()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_vault_fixtures OUT_DIR\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  if (fs::exists(out)) {
    std::fprintf(stderr, "%s exists; the fixtures are written once\n", out.c_str());
    return 1;
  }
  try {
    fs::create_directories(out / "archives");
    TempDir work;
    ScopedEnv home("HOME", work.path().string());
    ScopedEnv no_config("XDG_CONFIG_HOME", std::nullopt);
    detail::set_creation_costs(fixtures::kCosts);

    // Format 1: as every vault is created.
    const fs::path v1 = work.path() / "v1";
    {
      ScopedEnv dir("VEYRA_VAULT_DIR", v1.string());
      AppState state(read_server_settings([](const char*) -> const char* { return nullptr; }));
      must(state, "vault_unlock", {{"passphrase", fixtures::kPassphrase}});
      for (const Json& e : fixtures::entries()) must(state, "entry_save", {{"entry", e}});
      must(state, "reflection_save", {{"reflection", fixtures::reflection()}});
      must(state, "todos_save", {{"json", fixtures::kTodos}});
      const std::string name = must(state, "vault_backup_now").get<std::string>();
      const fs::path archive = work.path() / "v1-backups" / name;
      fs::copy_file(archive, out / "archives" / "format1.vbak");
      // One byte of the last record's sealed bytes flipped: the hash no longer matches.
      std::string bytes = read_file(archive);
      bytes[bytes.size() - 40] = static_cast<char>(bytes[bytes.size() - 40] ^ 0x01);
      write_file(out / "archives" / "tampered.vbak", bytes);
      must(state, "vault_lock");
    }
    copy_vault(v1, out / "format1");

    // Format 2: the same vault after a passphrase change.
    const fs::path v2 = work.path() / "v2";
    copy_vault(v1, v2);
    {
      ScopedEnv dir("VEYRA_VAULT_DIR", v2.string());
      AppState state(read_server_settings([](const char*) -> const char* { return nullptr; }));
      must(state, "vault_unlock", {{"passphrase", fixtures::kPassphrase}});
      must(state, "vault_change_passphrase",
           {{"current", fixtures::kPassphrase}, {"next", fixtures::kChangedPassphrase}});
      must(state, "vault_lock");
    }
    copy_vault(v2, out / "format2");

    // The format 2 vault re-sealed, then one entry as the other device wrote it before it heard
    // of the re-seal: under the retired key.
    const fs::path v3 = work.path() / "v3";
    copy_vault(v2, v3);
    {
      ScopedEnv dir("VEYRA_VAULT_DIR", v3.string());
      AppState state(read_server_settings([](const char*) -> const char* { return nullptr; }));
      must(state, "vault_unlock", {{"passphrase", fixtures::kChangedPassphrase}});
      must(state, "vault_reseal");
      must(state, "vault_lock");
    }
    copy_vault(v3, out / "reseal-late-record");
    const fs::path late = fs::path("entries") / "2026-01-03_e-1767398400000.vrj";
    fs::copy_file(v2 / late, out / "reseal-late-record" / late,
                  fs::copy_options::overwrite_existing);

    // The format 2 vault with a re-seal cut short halfway.
    copy_vault(v2, out / "reseal-cut-short");
    cut_reseal_short(out / "reseal-cut-short", fixtures::kChangedPassphrase);

    // Hand-made faults in vault.json alone: both are refused before any record is read.
    VaultManifest later = manifest_of(v1);
    later.format_version = 3;
    fs::create_directories(out / "format3-unknown");
    write_manifest(out / "format3-unknown", later);
    VaultManifest damaged = manifest_of(v2);
    damaged.wrapped_key_b64.resize(damaged.wrapped_key_b64.size() - 4);
    fs::create_directories(out / "wrapped-key-cut");
    write_manifest(out / "wrapped-key-cut", damaged);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_vault_fixtures: %s\n", e.what());
    return 1;
  }
  std::printf("fixtures written to %s\n", out.c_str());
  return 0;
}
