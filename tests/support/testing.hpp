#pragma once
// Helpers shared by the backend suites.
#include <filesystem>
#include <optional>
#include <string>

namespace veyra::testing {

// A fresh directory under the system temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Sets (or unsets, with nullopt) an environment variable for the lifetime of the object.
class ScopedEnv {
 public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// HOME pointed at a fresh temporary directory: the vault lands in home()/Veyra, whatever folder
// the environment or this machine's settings name.
class ScopedHome {
 public:
  ScopedHome() : env_("HOME", dir_.path().string()) {}
  const std::filesystem::path& home() const { return dir_.path(); }
  std::filesystem::path vault() const { return dir_.path() / "Veyra"; }

 private:
  TempDir dir_;
  ScopedEnv env_;
  ScopedEnv no_vault_dir_{"VEYRA_VAULT_DIR", std::nullopt};
  ScopedEnv no_config_home_{"XDG_CONFIG_HOME", std::nullopt};
};

std::string read_file(const std::filesystem::path& p);
void write_file(const std::filesystem::path& p, const std::string& bytes);

}  // namespace veyra::testing
