#include "vault/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "lib/json.hpp"
#include "vault/files.hpp"  // before the JSON header: its error kinds name Json too

namespace veyra {

namespace {
std::filesystem::path home_dir() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr && *found->pw_dir != '\0')
    return found->pw_dir;
  return ".";
}

const char* env_dir() {
  const char* v = std::getenv("VEYRA_VAULT_DIR");
  return v != nullptr && *v != '\0' ? v : nullptr;
}

std::optional<std::filesystem::path> path_member(const Json& j, const char* key) {
  auto it = j.find(key);
  if (it == j.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return std::nullopt;
  return std::filesystem::path(it->get<std::string>());
}
}  // namespace

std::filesystem::path config_dir() {
  if (const char* x = std::getenv("XDG_CONFIG_HOME"); x != nullptr && *x == '/')
    return std::filesystem::path(x) / "veyra";
  return home_dir() / ".config" / "veyra";
}

std::filesystem::path vault_folder_setting() { return config_dir() / "vault-folder.json"; }

VaultFolderSetting read_vault_folder_setting() {
  auto bytes = read_whole_file(vault_folder_setting());
  if (!bytes || bytes->size() > 65536) return {};
  const std::string s(bytes->begin(), bytes->end());
  if (!json_depth_within(s, 4)) return {};
  Json j = Json::parse(s, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return {};
  return {path_member(j, "dir"), path_member(j, "moving_to")};
}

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
  if (auto known = read_known_vault();
      known && known->dir == abs && known->created_at == created_at)
    return {};
  VEYRA_TRY(make_private_dir(config_dir()));
  Json j{{"dir", abs.string()}, {"created_at", std::string(created_at)}};
  return write_file_atomic(known_vault_file(), j.dump(2) + "\n");
}

bool unexpected_vault(const std::filesystem::path& dir, std::string_view created_at) {
  auto known = read_known_vault();
  return known && known->dir == absolute_of(dir) && known->created_at != created_at;
}

}  // namespace veyra
