/*
 * Decides whether an open session's key still belongs to the vault on disk, asking vault.json
 * first and then the sentinel sealed under the entries' subkey. KeyGate::check stamps both files,
 * calls read_key_verdict when a stamp or the folder differs from the last look, and turns a
 * verdict other than Same into an error. One mutex guards the cached verdict together with the
 * stamps it belongs to.
 */
#include "vault/keygate.hpp"

#include <sys/stat.h>

#include "crypto/crypto.hpp"
#include "vault/files.hpp"
#include "vault/keywrap.hpp"
#include "vault/manifest.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace fs = std::filesystem;

KeyVerdict read_key_verdict(const fs::path& dir, const VaultSession& s) {
  // A manifest that is missing or unreadable says nothing about the key; the vault room reports
  // it at the next unlock.
  if (auto text = read_whole_file(dir / "vault.json", Links::Follow)) {
    auto m =
        parse_manifest(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    // Identity is settled first, since the wrapped keys of another vault say nothing about this
    // session's key.
    if (m && m->created_at != s.manifest.created_at) return KeyVerdict::OtherVault;
    if (m && !m->next_wrapped_key_b64.empty()) return KeyVerdict::ResealArriving;
    // Under the same passphrase derivation this session can unwrap the data key the manifest
    // names; after a new passphrase only the sentinel can tell.
    if (m && !m->wrapped_key_b64.empty() && m->kdf.salt_b64 == s.manifest.kdf.salt_b64)
      if (auto k = unwrap_data_key(s.wrap, m->wrapped_key_b64, kWrappedAad); k && !k->equals(s.key))
        return KeyVerdict::KeyChanged;
  }
  const fs::path sentinel = dir / "entries" / kSentinelName;
  if (!path_exists(sentinel)) return KeyVerdict::Same;
  auto bytes = read_whole_file(sentinel);
  // An absent or unreadable sentinel counts as Same; only one that was read and does not open
  // shows a changed key.
  if (!bytes) return KeyVerdict::Same;
  Key32 sub = derive_subkey(s.key, kEntriesLabel);
  auto plain = open_sealed(sub, *bytes, kSentinelAad);
  if (!plain) return KeyVerdict::KeyChanged;
  wipe(*plain);
  return KeyVerdict::Same;
}

std::string_view key_verdict_text(KeyVerdict v) {
  switch (v) {
    case KeyVerdict::OtherVault: return kOtherVaultText;
    case KeyVerdict::ResealArriving: return kResealArrivingText;
    case KeyVerdict::KeyChanged: return kKeyChangedText;
    case KeyVerdict::Same: break;
  }
  return {};
}

std::shared_ptr<KeyGate> make_key_gate() { return std::make_shared<KeyGate>(); }

KeyGate::Stamp KeyGate::stamp_of(const fs::path& p) {
  struct stat st {};
  // A file that cannot be examined keeps the default stamp, whose size of -1 no real file has, so
  // its coming or going counts as a change.
  if (::stat(p.c_str(), &st) != 0) return {};
  return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_nsec + st.st_mtim.tv_sec * 1'000'000'000L,
          st.st_ctim.tv_nsec + st.st_ctim.tv_sec * 1'000'000'000L};
}

Result<void> KeyGate::check(const VaultSession& s) {
  // Stamped before the read: a file replaced in between is remembered under its older stamp and
  // read again at the next check.
  Stamp manifest = stamp_of(s.dir / "vault.json");
  Stamp sentinel = stamp_of(s.dir / "entries" / kSentinelName);
  std::lock_guard lock(mu_);
  if (!verdict_ || dir_ != s.dir || manifest != manifest_ || sentinel != sentinel_) {
    verdict_ = read_key_verdict(s.dir, s);
    dir_ = s.dir;
    manifest_ = manifest;
    sentinel_ = sentinel;
  }
  if (*verdict_ == KeyVerdict::Same) return {};
  return fail(AppError::vault(std::string(key_verdict_text(*verdict_))));
}

}  // namespace veyra
