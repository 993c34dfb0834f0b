#include "vault/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "vault/files.hpp"  // before the JSON header: its error kinds name Json too
#include "lib/json.hpp"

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

}  // namespace veyra
