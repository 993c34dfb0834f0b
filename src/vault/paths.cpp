/*
 * Works out where the vault, its settings and its backups live, and keeps the small JSON files
 * that record those choices. Nothing is cached: each call looks at the environment and the files
 * again, so a changed setting counts from the next call. A setting file that is missing, too
 * large, too deeply nested or malformed reads as no setting, and the lookup falls through to its
 * default. Writers make the private config folder first and then replace the file atomically. The
 * last part deletes backups for a wipe, touching only names it recognises.
 */
#include "vault/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lib/json.hpp"
#include "vault/files.hpp"  // before the JSON header: its error kinds name Json too

namespace veyra {

namespace {
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  // sysconf answers -1 when the system states no limit, hence the fixed fallback size. The strings
  // in `pw` lie in `buf`, and the returned path copies them before `buf` goes.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return found->pw_dir;
  return ".";
}

// An empty variable counts as unset, so callers need only test for null.
const char* env_dir() {
  const char* v = std::getenv("VEYRA_VAULT_DIR");
  return v != nullptr && *v != '\0' ? v : nullptr;
}

// A missing, non-string or empty member gives nothing, so one bad member does not spoil the others
// in the same file.
std::optional<std::filesystem::path> path_member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return std::filesystem::path(it->get<std::string>());
}
}  // namespace

std::filesystem::path config_dir() {
  // A relative or empty value is passed over, so the settings never depend on the current
  // directory through this variable.
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
    return std::filesystem::path(x) / "veyra";
  return home_dir() / ".config" / "veyra";
}

std::filesystem::path vault_folder_setting() { return config_dir() / "vault-folder.json"; }

VaultFolderSetting read_vault_folder_setting() {
  auto bytes = read_whole_file(vault_folder_setting());
  if (!bytes || bytes->size() > 65536) return {};
  const std::string s(bytes->begin(), bytes->end());
  // The nesting is checked before parsing, so a hostile or broken file cannot drive the parser
  // deep. The parse then runs without exceptions and marks bad text as discarded.
  if (!json_depth_within(s, 4)) return {};
  Json j = Json::parse(s, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  return {path_member(j, "dir"), path_member(j, "moving_to")};
}

// Tests the sources in the same order as vault_dir; the two must change together, or the source
// reported would not match the folder used.
VaultDirSource vault_dir_source() {
  if (env_dir() != nullptr) return VaultDirSource::Environment;
  return read_vault_folder_setting().dir ? VaultDirSource::Chosen : VaultDirSource::Default;
}

std::filesystem::path vault_dir() {
  if (const char* env = env_dir()) return env;
  if (auto chosen = read_vault_folder_setting().dir) return *chosen;
  return home_dir() / "Veyra";
}

namespace {
std::filesystem::path known_vault_file() { return config_dir() / "vault-known.json"; }

// Only the text of the path is tidied: "/a/b/../c" becomes "/a/c", and symbolic links are not
// followed. If the current directory cannot be read, the path stays as given.
std::filesystem::path absolute_of(const std::filesystem::path& p) {
  std::error_code ec;
  std::filesystem::path a = std::filesystem::absolute(p, ec);
  return (ec ? p : a).lexically_normal();
}
}  // namespace

std::optional<KnownVault> read_known_vault() {
  auto bytes = read_whole_file(known_vault_file());
  if (!bytes || bytes->size() > 65536) return std::nullopt;
  const std::string s(bytes->begin(), bytes->end());
  if (!json_depth_within(s, 4)) return std::nullopt;
  Json j = Json::parse(s, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto dir = path_member(j, "dir");
  auto created = j.find("created_at");
  if (!dir || created == j.end() || !created->is_string()) return std::nullopt;
  return KnownVault{*dir, created->get<std::string>()};
}

Result<void> remember_vault(const std::filesystem::path& dir, std::string_view created_at) {
  const std::filesystem::path abs = absolute_of(dir);
  // An unchanged record is not written again, so opening the same vault repeatedly leaves the file
  // alone.
  if (auto known = read_known_vault();
      known && known->dir == abs && known->created_at == created_at)
    return {};
  VEYRA_TRY(make_private_dir(config_dir()));
  Json j{{"dir", abs.string()}, {"created_at", std::string(created_at)}};
  return write_file_atomic(known_vault_file(), j.dump(2) + "\n");
}

// Ask this before remember_vault, which replaces the record: afterwards the times agree and the
// answer is false. With no record, or one for another folder, it is false too.
bool unexpected_vault(const std::filesystem::path& dir, std::string_view created_at) {
  auto known = read_known_vault();
  return known && known->dir == absolute_of(dir) && known->created_at != created_at;
}

void forget_known_vault(const std::filesystem::path& dir) noexcept {
  // Building paths and reading the record can throw, and an exception leaving a noexcept function
  // would end the process.
  try {
    if (auto known = read_known_vault(); known && known->dir == absolute_of(dir))
      ::unlink(known_vault_file().c_str());
  } catch (...) {
  }
}

std::filesystem::path backups_folder_setting() { return config_dir() / "backups-folder.json"; }

std::optional<std::filesystem::path> chosen_backups_dir() {
  auto bytes = read_whole_file(backups_folder_setting());
  if (!bytes || bytes->size() > 65536) return std::nullopt;
  const std::string s(bytes->begin(), bytes->end());
  if (!json_depth_within(s, 4)) return std::nullopt;
  Json j = Json::parse(s, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return std::nullopt;
  auto dir = path_member(j, "dir");
  // A relative folder is ignored, which makes backups_dir use the default.
  if (!dir || !dir->is_absolute()) return std::nullopt;
  return dir->lexically_normal();
}

Result<void> choose_backups_dir(const std::optional<std::filesystem::path>& dir) {
  if (!dir) {
    // Having no file is what "default" means, so a file already gone is success.
    if (::unlink(backups_folder_setting().c_str()) != 0 && errno != ENOENT)
      return fail(AppError::from_errno(errno));
    return {};
  }
  if (!dir->is_absolute())
    return fail(AppError::args("the backups folder must be an absolute path"));
  VEYRA_TRY(make_private_dir(config_dir()));
  Json j{{"dir", dir->lexically_normal().string()}};
  return write_file_atomic(backups_folder_setting(), j.dump(2) + "\n");
}

std::filesystem::path default_backups_dir(const std::filesystem::path& vault_dir) {
  std::filesystem::path v = vault_dir;
  // "/home/a/Veyra/" has no filename, so its slash is dropped first to give
  // "/home/a/Veyra-backups". Without this the result would be "/home/a/Veyra/-backups", inside the
  // vault.
  if (!v.has_filename()) v = v.parent_path();
  return v.parent_path() / (v.filename().string() + "-backups");
}

std::filesystem::path backups_dir(const std::filesystem::path& vault_dir) {
  if (auto chosen = chosen_backups_dir()) return *chosen;
  return default_backups_dir(vault_dir);
}

bool is_backup_name(std::string_view name) noexcept {
  // The prefix and suffix take 11 characters, so "veyra-.vbak", with nothing between them, is
  // refused.
  return name.size() > 11 && name.starts_with("veyra-") && name.ends_with(".vbak");
}

namespace {
Result<void> remove_backups_in(const std::filesystem::path& into) {
  bool absent = false;
  auto names = list_names(into, &absent);
  if (absent) return {};
  if (!names) return fail(std::move(names).error());
  for (const std::string& n : *names) {
    const bool ours =
        is_backup_name(n) || (is_own_temp_name(n) && n.find(".vbak.tmp-") != std::string::npos);
    // A file that vanished since the listing is as good as removed. Any other failure stops here,
    // with the earlier files already gone; a repeated call carries on with what is left.
    if (ours && ::unlink((into / n).c_str()) != 0 && errno != ENOENT)
      return fail(
          AppError::io("wipe: could not remove the backup " + n + ": " + std::strerror(errno)));
  }
  // A chosen folder may hold the user's own files too; it goes only when it is left empty.
  if (::rmdir(into.c_str()) != 0 && errno != ENOENT && errno != ENOTEMPTY && errno != EEXIST)
    return fail(AppError::from_errno(errno));
  return {};
}
}  // namespace

Result<void> remove_backups(const std::filesystem::path& vault_dir) {
  // Archives written before another folder was chosen stay in the default one.
  VEYRA_TRY(remove_backups_in(default_backups_dir(vault_dir)));
  // If the chosen folder is the default one, this second pass is harmless: it finds the folder
  // absent or holding only other files.
  if (auto chosen = chosen_backups_dir()) VEYRA_TRY(remove_backups_in(*chosen));
  return {};
}

}  // namespace veyra
