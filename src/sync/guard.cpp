/*
 * Compares the manifest, its conflict copies and the sentinel copies in a vault folder with what
 * the caller knows, and reports the first mismatch it meets. Without a session only manifests can
 * be compared; with one, its key and its own manifest are tested against the folder too. Findings
 * that stop writing are looked for before the milder passphrase change, so the order of the checks
 * decides which problem is named. The result then goes through a JSON form that carries the kind,
 * the message and whether writing must stop. Nothing here writes to the folder.
 */
#include "sync/guard.hpp"

#include <dirent.h>

#include <vector>

#include "crypto/crypto.hpp"
#include "sync/names.hpp"
#include "vault/files.hpp"
#include "vault/keygate.hpp"
#include "vault/manifest.hpp"
#include "vault/paths.hpp"
#include "vault/vault.hpp"

namespace veyra::sync {

namespace {

namespace fs = std::filesystem;

std::string other_vault_text() { return std::string(kOtherVaultText); }

struct Manifest {
  std::string text;
  // Empty when the text was read but is no valid manifest; `text` still holds the bytes for
  // comparison.
  std::optional<VaultManifest> parsed;
  bool resealing = false;
};

// Nothing is returned only when the file cannot be read.
std::optional<Manifest> read_manifest(const fs::path& file) {
  auto bytes = read_whole_file(file);
  if (!bytes) return std::nullopt;
  Manifest m;
  m.text.assign(bytes->begin(), bytes->end());
  if (auto parsed = parse_manifest(m.text)) m.parsed = std::move(*parsed);
  // The re-seal marker is looked up in the raw JSON, apart from `parsed`. Text nested deeper than
  // 8 levels is not parsed here, and a parse failure yields a discarded value, which is no object,
  // so `resealing` stays false.
  if (json_depth_within(std::string_view(m.text), 8)) {
    Json j = Json::parse(m.text, nullptr, false);
    m.resealing = j.is_object() && j.contains("next_wrapped_key_b64");
  }
  return m;
}

// A folder that cannot be opened gives an empty list, the same as one without copies.
std::vector<fs::path> manifest_copies(const fs::path& dir) {
  std::vector<fs::path> out;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d))
      if (auto c = parse_conflict_name(e->d_name); c && c->original == "vault.json")
        out.push_back(dir / e->d_name);
    ::closedir(d);
  }
  return out;
}

bool sentinel_opens(const fs::path& file, const Key32& key) {
  auto bytes = read_whole_file(file);
  if (!bytes) return false;
  // The sentinel is tried under the entries subkey, not the vault key itself, and with its own
  // associated data; the plaintext is dropped, since only success matters.
  Key32 sub = derive_subkey(key, kEntriesLabel);
  auto plain = open_sealed(sub, *bytes, kSentinelAad);
  return static_cast<bool>(plain);
}

// A sentinel copy that this session's key does not open was written by another vault.
bool foreign_sentinel(const fs::path& dir, const Key32& key) {
  bool foreign = false;
  if (DIR* d = ::opendir((dir / "entries").c_str())) {
    while (dirent* e = ::readdir(d))
      if (auto c = parse_conflict_name(e->d_name); c && c->original == kSentinelName)
        foreign = foreign || !sentinel_opens(dir / "entries" / e->d_name, key);
    ::closedir(d);
  }
  return foreign;
}

}  // namespace

// Returns at the first problem found, or nothing when there is none.
std::optional<FolderCheck> check_folder(const fs::path& dir, const VaultSession* session) {
  auto current = read_manifest(dir / "vault.json");
  // A vault's creation time stays through passphrase changes and re-seals; another vault has its
  // own.
  const std::string* created = current && current->parsed ? &current->parsed->created_at : nullptr;
  for (const fs::path& copy : manifest_copies(dir)) {
    auto other = read_manifest(copy);
    if (!other || !other->parsed || created == nullptr) continue;
    // Creation time is compared before the text: a copy with another time is a different vault,
    // while one with the same time but different text is the same vault with a diverged manifest,
    // which is reported only at the gate.
    if (other->parsed->created_at != *created)
      return FolderCheck{FolderProblem::OtherVault, other_vault_text()};
    if (other->text != current->text && !session)
      return FolderCheck{FolderProblem::TwoPassphrases,
                         "The passphrase was changed on both devices while they were apart. The "
                         "vault opens with the "
                         "passphrase set last; the other device's manifest is kept beside it as " +
                             copy.filename().string() + "."};
  }
  // The gate ends here, because every later check needs the session's key or manifest.
  if (!session) {
    if (current && current->parsed && unexpected_vault(dir, current->parsed->created_at))
      return FolderCheck{FolderProblem::UnexpectedVault, std::string(kUnexpectedVaultText)};
    return std::nullopt;
  }
  // Runs before the manifest is required, so a foreign sentinel copy is reported even when
  // vault.json is missing or unreadable.
  if (foreign_sentinel(dir, session->key))
    return FolderCheck{FolderProblem::OtherVault, other_vault_text()};
  if (!current || !current->parsed) return std::nullopt;  // a missing manifest is the vault room's
  if (current->parsed->created_at != session->manifest.created_at)
    return FolderCheck{FolderProblem::OtherVault, other_vault_text()};
  if (current->resealing)
    return FolderCheck{FolderProblem::ResealArriving, std::string(kResealArrivingText)};
  switch (read_key_verdict(dir, *session)) {
    case KeyVerdict::OtherVault: return FolderCheck{FolderProblem::OtherVault, other_vault_text()};
    case KeyVerdict::ResealArriving:
      return FolderCheck{FolderProblem::ResealArriving, std::string(kResealArrivingText)};
    case KeyVerdict::KeyChanged:
      return FolderCheck{FolderProblem::KeyChanged, std::string(kKeyChangedText)};
    case KeyVerdict::Same: break;
  }
  // Reached only when the creation time matches and the key verdict is `Same`. A new salt alone,
  // say, gives `PassphraseChanged`, for which `stops_writing()` is false.
  if (current->parsed->kdf.salt_b64 != session->manifest.kdf.salt_b64 ||
      current->parsed->format_version != session->manifest.format_version)
    return FolderCheck{
        FolderProblem::PassphraseChanged,
        "The passphrase was changed on your other device. You can go on writing here; the "
        "next unlock needs the new passphrase."};
  return std::nullopt;
}

// No problem becomes JSON null, so a caller can tell it from an object.
Json folder_check_json(const std::optional<FolderCheck>& c) {
  if (!c) return nullptr;
  const char* kind = "";
  switch (c->kind) {
    case FolderProblem::OtherVault: kind = "other_vault"; break;
    case FolderProblem::ResealArriving: kind = "reseal_arriving"; break;
    case FolderProblem::KeyChanged: kind = "key_changed"; break;
    case FolderProblem::PassphraseChanged: kind = "passphrase_changed"; break;
    case FolderProblem::TwoPassphrases: kind = "two_passphrases"; break;
    case FolderProblem::UnexpectedVault: kind = "unexpected_vault"; break;
  }
  return Json{{"kind", kind}, {"message", c->message}, {"stops_writing", c->stops_writing()}};
}

}  // namespace veyra::sync
