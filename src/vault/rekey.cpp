#include "vault/rekey.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "crypto/crypto.hpp"
#include "lib/utf8.hpp"
#include "vault/files.hpp"
#include "vault/journal.hpp"
#include "vault/manifest.hpp"
#include "vault/progress.hpp"
#include "vault/side_stores.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

namespace fs = std::filesystem;
constexpr std::string_view kExt = ".vrj";

// Removes the extension as often as it repeats: a.vrj.vrj gives a. The result becomes part of the
// associated data, so it must equal what the record was sealed with.
std::string_view stem_of(std::string_view name) {
  while (name.ends_with(kExt)) name.remove_suffix(kExt.size());
  return name;
}

// A sealed copy waiting beside its target; renamed over it once its bytes are on disk.
struct Staged {
  std::string tmp;
  fs::path target;
};

// The target is untouched until commit renames the copy over it.
Result<Staged> stage(const fs::path& target, std::string_view bytes) {
  auto tmp = write_temp_beside(target, bytes);
  if (!tmp) return fail(std::move(tmp).error());
  return Staged{std::move(*tmp), target};
}

// Moves every record that opens under `from` to `to`. Records already under `to`, and records
// that open under neither (left by an earlier vault), stay as they are. Records are written in
// batches: each batch's copies reach the disk (one syncfs) before any of them replaces its
// original, so a kill leaves every record whole under one key or the other.
Result<void> move_records(const fs::path& dir, const std::vector<RecordFile>& files,
                          const Key32& from, const Key32& to) {
  constexpr std::size_t kBatch = 512;
  std::vector<Staged> batch;
  auto commit = [&]() -> Result<void> {
    if (batch.empty()) return {};
    // Without this a crash could leave a renamed file whose contents had never reached the disk.
    VEYRA_TRY(sync_filesystem(dir));
    for (const Staged& s : batch)
      if (::rename(s.tmp.c_str(), s.target.c_str()) != 0) {
        int err = errno;
        // Copies already renamed have no temporary name left, so unlinking the whole batch removes
        // just the waiting ones.
        for (const Staged& left : batch) ::unlink(left.tmp.c_str());
        return fail(AppError::from_errno(err));
      }
    task_progress().advance(batch.size());
    batch.clear();
    return {};
  };
  std::string plain;
  std::string last_label;
  Key32 sub_from, sub_to;
  for (const RecordFile& f : files) {
    // Subkeys are derived again only when the label changes; the listing keeps the files of one
    // folder together, so this happens seldom.
    if (f.label != last_label) {
      sub_from = derive_subkey(from, f.label);
      sub_to = derive_subkey(to, f.label);
      last_label = f.label;
    }
    const fs::path path = dir / f.rel;
    auto bytes = read_whole_file(path);
    if (!bytes) {
      if (!path_exists(path)) continue;  // deleted since the listing
      for (const Staged& left : batch) ::unlink(left.tmp.c_str());
      return fail(std::move(bytes).error());
    }
    // Not an error: the record was moved by an earlier run or belongs to neither key. It counts as
    // done so that progress still reaches the total.
    if (!open_sealed_into(sub_from, bytes->data(), bytes->size(), f.aad, plain)) {
      task_progress().advance();
      continue;
    }
    auto sealed = seal(sub_to, plain, f.aad);
    wipe(plain);
    if (!sealed) return fail(std::move(sealed).error());
    auto staged = stage(path, {reinterpret_cast<const char*>(sealed->data()), sealed->size()});
    if (!staged) {
      for (const Staged& left : batch) ::unlink(left.tmp.c_str());
      return fail(std::move(staged).error());
    }
    batch.push_back(std::move(*staged));
    if (batch.size() == kBatch) VEYRA_TRY(commit());
  }
  VEYRA_TRY(commit());
  // Makes the last renames durable before finish_reseal writes a vault.json that names the new key
  // as current.
  return sync_filesystem(dir);
}

// A new salt each time, so even the same passphrase yields a different wrap key. Version 19 is
// 0x13, Argon2 1.3.
KdfParams fresh_kdf() {
  CreationCosts c = detail::creation_costs();
  KdfParams k;
  k.algo = "argon2id";
  k.version = 19;
  k.m_cost = c.m_cost;
  k.t_cost = c.t_cost;
  k.p_cost = c.p_cost;
  std::uint8_t salt[16];
  random_bytes(salt, sizeof salt);
  k.salt_b64 = base64_encode_nopad(salt, sizeof salt);
  return k;
}

}  // namespace

namespace {
// Every folder of records; wipes, backups and re-seals cover each of them.
constexpr RecordFolder kRecordFolders[] = {
    {"entries", kEntriesLabel, true},
    {"reflections", kReflectionsLabel, false},
    {kAttachmentsDir, kAttachmentsLabel, false},
};
}  // namespace

std::span<const RecordFolder> record_folders() noexcept { return kRecordFolders; }

std::optional<std::pair<std::string, std::string>> sealing_of(std::string_view rel) {
  if (rel.find('\0') != std::string_view::npos || !is_valid_utf8(rel)) return std::nullopt;
  const auto slash = rel.find('/');
  if (slash == std::string_view::npos) {
    for (const SealedFile& f : sealed_side_files())
      if (rel == f.file) return std::make_pair(std::string(f.label), std::string(f.label));
    return std::nullopt;
  }
  const std::string_view folder = rel.substr(0, slash), name = rel.substr(slash + 1);
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  for (const RecordFolder& f : kRecordFolders) {
    if (folder != f.folder) continue;
    if (f.id_after_date && name == kSentinelName)
      return std::make_pair(std::string(f.label), std::string(kSentinelAad));
    if (folder == kAttachmentsDir) {  // a photo's id is its name, with a rule of its own
      auto aad = attachment_aad_for_file(name);
      if (!aad) return std::nullopt;
      return std::make_pair(std::string(f.label), std::move(*aad));
    }
    if (name.front() == '.' || name.size() <= kExt.size() || !name.ends_with(kExt))
      return std::nullopt;
    std::string aad(f.label);
    aad += '|';
    aad += f.id_after_date ? entry_id_from_file_name(name) : stem_of(name);
    return std::make_pair(std::string(f.label), std::move(aad));
  }
  return std::nullopt;
}

Result<std::vector<RecordFile>> list_sealed_files(const fs::path& dir,
                                                  std::vector<std::string>* unknown) {
  std::vector<RecordFile> out;
  auto top = list_names(dir);
  if (!top) return fail(std::move(top).error());
  for (const std::string& name : *top) {
    if (!name.ends_with(kExt)) continue;
    if (auto sealing = sealing_of(name))
      out.push_back({name, std::move(sealing->first), std::move(sealing->second)});
    else if (unknown)
      unknown->push_back(name);
  }
  for (const RecordFolder& f : kRecordFolders) {
    auto names = list_names(dir / f.folder);
    if (!names) return fail(std::move(names).error());
    for (const std::string& name : *names) {
      const std::string rel = std::string(f.folder) + "/" + name;
      // A synchronizer's conflict copy opens only under its original's name, so no listing here
      // could move it; it waits for its merge, and until then the re-seal waits too.
      if (name.find(".sync-conflict-") != std::string::npos) {
        if (unknown) unknown->push_back(rel);
        continue;
      }
      if (auto sealing = sealing_of(rel))
        out.push_back(
            {fs::path(f.folder) / name, std::move(sealing->first), std::move(sealing->second)});
    }
  }
  return out;
}

Result<void> change_passphrase(AppState& state, std::string_view current, std::string_view next) {
  auto seen = with_open_vault(
      state, [](const VaultSession& s) -> Result<VaultManifest> { return s.manifest; });
  if (!seen) return fail(std::move(seen).error());
  // Both derivations run outside the lock, as unlocking does.
  auto keys = derive_vault_keys(current, *seen);
  if (!keys) return fail(std::move(keys).error());
  KdfParams kdf = fresh_kdf();
  auto derived = derive_vault_key(next, kdf);
  if (!derived) return fail(std::move(derived).error());
  Key32 wrap = wrap_key_of(*derived);

  std::shared_ptr<VaultSlot> slot = state.vault;
  std::unique_lock lock(slot->mutex);
  if (!slot->session) return fail(AppError::locked());
  VaultSession& s = *slot->session;
  // The current passphrase must yield the key of the vault that is open now, not just open
  // some vault.json.
  if (!keys->data.equals(s.key) || s.manifest.kdf.salt_b64 != seen->kdf.salt_b64)
    return fail(AppError::wrong_passphrase());
  VaultManifest m = s.manifest;
  m.format_version = kFormatWrappedKey;
  m.kdf = std::move(kdf);
  auto wrapped = wrap_data_key(wrap, s.key, kWrappedAad);
  if (!wrapped) return fail(std::move(wrapped).error());
  m.wrapped_key_b64 = std::move(*wrapped);
  m.next_wrapped_key_b64.clear();
  m.previous_wrapped_key_b64.clear();
  if (keys->previous) {
    auto prev = wrap_data_key(wrap, *keys->previous, kPreviousWrappedAad);
    if (!prev) return fail(std::move(prev).error());
    m.previous_wrapped_key_b64 = std::move(*prev);
  }
  VEYRA_TRY(write_file_atomic(s.dir / "vault.json", manifest_to_text(m)));
  s.manifest = std::move(m);
  s.wrap = std::move(wrap);
  return {};
}

// Needs keys to hold the current data key and the wrap key; without a next key there is nothing to
// finish. On failure m and keys are unchanged, though some records may have moved already.
Result<void> finish_reseal(const fs::path& dir, VaultManifest& m, VaultKeys& keys) {
  if (!keys.next) return {};
  auto files = list_sealed_files(dir, nullptr);
  if (!files) return fail(std::move(files).error());
  task_progress().set_total(files->size());
  VEYRA_TRY(move_records(dir, *files, keys.data, *keys.next));
  VaultManifest done = m;
  auto wrapped = wrap_data_key(keys.wrap, *keys.next, kWrappedAad);
  if (!wrapped) return fail(std::move(wrapped).error());
  done.wrapped_key_b64 = std::move(*wrapped);
  done.next_wrapped_key_b64.clear();
  auto retired = wrap_data_key(keys.wrap, keys.data, kPreviousWrappedAad);
  if (!retired) return fail(std::move(retired).error());
  done.previous_wrapped_key_b64 = std::move(*retired);
  VEYRA_TRY(write_file_atomic(dir / "vault.json", manifest_to_text(done)));
  m = std::move(done);
  // The order matters: data must pass to previous before next replaces it.
  keys.previous = std::move(keys.data);
  keys.data = std::move(*keys.next);
  keys.next.reset();
  return {};
}

Result<void> reseal_vault(AppState& state) {
  std::shared_ptr<VaultSlot> slot = state.vault;
  std::unique_lock lock(slot->mutex);
  if (!slot->session) return fail(AppError::locked());
  VaultSession& s = *slot->session;
  std::vector<std::string> unknown;
  auto files = list_sealed_files(s.dir, &unknown);
  if (!files) return fail(std::move(files).error());
  for (const std::string& name : unknown)
    if (name.find(".sync-conflict-") != std::string::npos)
      return fail(AppError::vault("re-seal: a copy from the other device waits to be merged (" +
                                  name + "); nothing was changed"));
  if (!unknown.empty())
    return fail(
        AppError::vault("re-seal: no store owns " + unknown.front() + "; nothing was changed"));
  // A conflict copy of vault.json from another vault: the folder holds two vaults, and moving
  // this one's records would be done on a folder the other device also writes.
  if (auto top = list_names(s.dir))
    for (const std::string& n : *top) {
      if (!n.starts_with("vault.sync-conflict-") || !n.ends_with(".json")) continue;
      auto bytes = read_whole_file(s.dir / n);
      if (!bytes) continue;
      auto copy = parse_manifest({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
      if (copy && copy->created_at != s.manifest.created_at)
        return fail(AppError::vault("re-seal: " + n +
                                    " is another vault's vault.json (the folder holds two "
                                    "vaults); nothing was changed"));
    }
  ProgressScope progress("reseal", files->size());

  // First vault.json names both keys: from here on a kill is finished at the next unlock.
  VaultKeys keys;
  keys.data = Key32();
  std::memcpy(keys.data.data(), s.key.data(), keys.data.size());
  std::memcpy(keys.wrap.data(), s.wrap.data(), keys.wrap.size());
  keys.next = fresh_key();
  VaultManifest m = s.manifest;
  m.format_version = kFormatWrappedKey;
  if (s.manifest.format_version == kFormatDirectKey) {
    auto wrapped = wrap_data_key(s.wrap, s.key, kWrappedAad);
    if (!wrapped) return fail(std::move(wrapped).error());
    m.wrapped_key_b64 = std::move(*wrapped);
  }
  auto next = wrap_data_key(s.wrap, *keys.next, kNextWrappedAad);
  if (!next) return fail(std::move(next).error());
  m.next_wrapped_key_b64 = std::move(*next);
  VEYRA_TRY(write_file_atomic(s.dir / "vault.json", manifest_to_text(m)));
  auto moved = finish_reseal(s.dir, m, keys);
  if (!moved) {
    // Some records may be under each key now; only an unlock can hold both. It finishes the move.
    slot->session.reset();
    lock.unlock();
    state.set_api_key(std::nullopt);
    AppError e = std::move(moved).error();
    e.message = "re-seal stopped (" + e.message + "); unlock again to finish it";
    return fail(std::move(e));
  }
  s.manifest = std::move(m);
  s.key = std::move(keys.data);
  s.previous = std::move(keys.previous);
  return {};
}

}  // namespace veyra
