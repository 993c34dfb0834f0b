#include "sync/move.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "sync/guard.hpp"
#include "sync/names.hpp"
#include "sync/service.hpp"
#include "sync/watcher.hpp"
#include "vault/files.hpp"
#include "vault/lock.hpp"
#include "vault/manifest.hpp"
#include "vault/paths.hpp"
#include "vault/session.hpp"

namespace veyra::sync {

namespace {

namespace fs = std::filesystem;

constexpr const char* kStaging = ".veyra-move";

using Fd = UniqueFd;

AppError errno_error(const std::string& what) {
  AppError e = AppError::from_errno(errno);
  e.message = what + ": " + e.message;
  return e;
}

// Names in a folder that belong to it rather than to a vault: the synchronizer's markers, and
// temporaries (ours, the synchronizer's) that are never vault content.
bool carried(std::string_view name) {
  return name != "." && name != ".." && !is_sync_marker(name) && !is_sync_temporary(name) &&
         !is_own_temporary(name) && name != kStaging;
}

// The folder's vault content, sorted; a folder that cannot be read holds nothing to carry.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  if (auto all = list_names(dir))
    for (std::string& n : *all)
      if (carried(n)) out.push_back(std::move(n));
  std::sort(out.begin(), out.end());
  return out;
}

// Copies a regular file's bytes and modification time (a synchronizer compares times). Not
// flushed here: one syncfs covers every file of the move.
Result<void> copy_file(const fs::path& from, const fs::path& to, const struct stat& st) {
  Fd in(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (in.fd < 0) return fail(errno_error(from.string()));
  Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (out.fd < 0) return fail(errno_error(to.string()));
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(in.fd, buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(errno_error(from.string()));
    }
    if (n == 0) break;
    for (ssize_t off = 0; off < n;) {
      ssize_t w = ::write(out.fd, buf.data() + off, static_cast<std::size_t>(n - off));
      if (w < 0) {
        if (errno == EINTR) continue;
        return fail(errno_error(to.string()));
      }
      off += w;
    }
  }
  const timespec times[2] = {st.st_atim, st.st_mtim};
  (void)::futimens(out.fd, times);
  return {};
}

// Regular files and folders only: links, FIFOs and the like are not vault content and stay.
Result<void> copy_tree(const fs::path& from, const fs::path& to) {
  for (const std::string& name : names_in(from)) {
    struct stat st {};
    if (::lstat((from / name).c_str(), &st) != 0) return fail(errno_error((from / name).string()));
    if (S_ISDIR(st.st_mode)) {
      if (::mkdir((to / name).c_str(), 0700) != 0 && errno != EEXIST)
        return fail(errno_error((to / name).string()));
      VEYRA_TRY(copy_tree(from / name, to / name));
      VEYRA_TRY(sync_directory(to / name));
    } else if (S_ISREG(st.st_mode)) {
      VEYRA_TRY(copy_file(from / name, to / name, st));
    }
  }
  return {};
}

Result<void> flush_filesystem(const fs::path& dir) {
  auto r = sync_filesystem(dir);
  if (!r) {
    AppError e = std::move(r).error();
    e.message = dir.string() + ": " + e.message;
    return fail(std::move(e));
  }
  return {};
}

Result<void> write_setting(const fs::path& dir, const fs::path* moving_to) {
  VEYRA_TRY(make_private_dir(config_dir()));
  Json j = {{"dir", dir.string()}};
  if (moving_to != nullptr) j["moving_to"] = moving_to->string();
  return write_file_atomic(vault_folder_setting(), j.dump(2) + "\n");
}

Result<VaultManifest> manifest_in(const fs::path& dir) {
  auto bytes = read_whole_file(dir / "vault.json", Links::Follow);
  if (!bytes) return fail(std::move(bytes).error());
  return parse_manifest({reinterpret_cast<const char*>(bytes->data()), bytes->size()});
}

// What a folder holds that a move must not cover, or nothing when it may receive the vault.
std::optional<AppError> refusal(const fs::path& target, const VaultSession& s) {
  if (fs::exists(target / "vault.json")) {
    // The creation time names a vault through passphrase changes; the salt does not.
    auto theirs = manifest_in(target);
    if (theirs && theirs->created_at == s.manifest.created_at)
      return AppError::vault("that folder already holds a copy of this vault (" + target.string() +
                             "); nothing was moved or changed");
    return AppError::vault("that folder holds a different vault, created on another machine (" +
                           target.string() +
                           "). One folder holds one vault: nothing was moved or " +
                           "overwritten. Choose an empty folder");
  }
  if (!names_in(target).empty())
    return AppError::vault("that folder is not empty (" + target.string() +
                           "); choose an empty folder: nothing was moved");
  return std::nullopt;
}

}  // namespace

Result<Json> move_vault(AppState& state, const fs::path& target_in) {
  std::shared_ptr<VaultSlot> slot = state.vault;
  // Nothing else reads or writes the vault while its files change folders.
  std::unique_lock lock(slot->mutex);
  if (!slot->session) return fail(AppError::locked());
  if (vault_dir_source() == VaultDirSource::Environment)
    return fail(AppError::vault("the vault folder is set by VEYRA_VAULT_DIR; change that instead"));
  if (!target_in.is_absolute())
    return fail(AppError::args("vault_move: argument `dir`: must be an absolute path"));
  fs::path target = target_in.lexically_normal();
  if (!target.has_filename()) target = target.parent_path();

  VaultSession& s = *slot->session;
  std::error_code ec;
  const fs::path from = fs::absolute(s.dir, ec).lexically_normal();
  if (ec) return fail(AppError::from_errno(ec.value()));
  auto [a, b] = std::mismatch(from.begin(), from.end(), target.begin(), target.end());
  if (a == from.end() || b == target.end())
    return fail(
        AppError::vault("the new folder must lie outside the vault folder, and the vault "
                        "folder outside it"));

  // What a cut-short move into this same folder left there is ours to clear.
  const VaultFolderSetting before = read_vault_folder_setting();
  if (before.moving_to && before.moving_to->lexically_normal() == target &&
      fs::is_directory(target)) {
    fs::remove_all(target / kStaging, ec);
    for (const std::string& name : names_in(from)) fs::remove_all(target / name, ec);
  }
  if (fs::exists(target) && !fs::is_directory(target))
    return fail(AppError::vault("that path is a file, not a folder: " + target.string()));
  if (fs::exists(target))
    if (auto no = refusal(target, s)) return fail(*no);

  VEYRA_TRY(write_setting(from, &target));
  VEYRA_TRY(make_private_dir(target));
  // The new folder is this process's from now on, as the old one is.
  auto target_lock = VaultDirLock::acquire(target);
  if (!target_lock) return fail(std::move(target_lock).error());
  VEYRA_TRY(make_private_dir(target / kStaging));
  VEYRA_TRY(copy_tree(from, target / kStaging));
  VEYRA_TRY(flush_filesystem(target));
  std::vector<std::string> items = names_in(target / kStaging);
  // vault.json last: a folder with a manifest always has every record beside it.
  std::stable_partition(items.begin(), items.end(),
                        [](const std::string& n) { return n != "vault.json"; });
  for (const std::string& name : items)
    if (::rename((target / kStaging / name).c_str(), (target / name).c_str()) != 0)
      return fail(errno_error((target / name).string()));
  VEYRA_TRY(sync_directory(target));
  ::rmdir((target / kStaging).c_str());
  VEYRA_TRY(write_setting(target, nullptr));  // the move is done from here on

  s.dir = target;
  s.lock = std::move(*target_lock);  // the old folder's lock goes with the old reference
  stop_watching();
  // A folder another device shares would pass the removal on and empty that device's vault: there
  // the old files stay, for the user to remove once the other device follows.
  const bool shared = fs::exists(from / ".stfolder", ec);
  if (!shared) {
    for (const std::string& name : items) fs::remove_all(from / name, ec);
    ::rmdir(from.c_str());  // only when nothing else was in it
  }
  return Json{{"dir", target.string()}, {"old_folder_kept", shared}};
}

Result<Json> use_vault_folder(AppState& state, const fs::path& dir_in) {
  if (!dir_in.is_absolute())
    return fail(AppError::args("vault_folder_use: argument `dir`: must be an absolute path"));
  fs::path dir = dir_in.lexically_normal();
  if (!dir.has_filename()) dir = dir.parent_path();
  const bool by_env = vault_dir_source() == VaultDirSource::Environment;
  if (by_env && fs::absolute(vault_dir()).lexically_normal() != dir)
    return fail(AppError::vault("the vault folder is set by VEYRA_VAULT_DIR; change that instead"));
  if (!path_exists(dir / "vault.json"))
    return fail(AppError::vault(
        "there is no vault in that folder (" + dir.string() +
        "): it holds no vault.json. Choose the folder Syncthing fills from "
        "your other device, once the vault has arrived there; nothing was changed"));
  auto m = manifest_in(dir);
  if (!m)
    return fail(AppError::vault("the vault.json in that folder cannot be read (" +
                                m.error().message + "); nothing was changed"));
  if (auto problem = check_folder(dir, nullptr);
      problem && problem->kind == FolderProblem::OtherVault)
    return fail(AppError::vault(problem->message));

  std::shared_ptr<VaultSlot> slot = state.vault;
  std::unique_lock lock(slot->mutex);
  if (!by_env) VEYRA_TRY(write_setting(dir, nullptr));
  VEYRA_TRY(remember_vault(dir, m->created_at));
  // The open vault is another folder's: it locks, and the next unlock opens the chosen one.
  bool locked = false;
  if (slot->session && fs::absolute(slot->session->dir).lexically_normal() != dir) {
    slot->session.reset();
    locked = true;
  }
  lock.unlock();
  if (locked) {
    state.set_api_key(std::nullopt);
    stop_watching();
  }
  return Json{{"dir", dir.string()}, {"locked", locked}};
}

}  // namespace veyra::sync
