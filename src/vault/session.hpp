#pragma once
// What AppState holds while the vault is open.
#include <cstdint>
#include <filesystem>
#include <string>

#include "vault/secret.hpp"

namespace veyra {

struct KdfParams {
  std::string algo;
  std::uint32_t version = 0;
  std::uint32_t m_cost = 0;
  std::uint32_t t_cost = 0;
  std::uint32_t p_cost = 0;
  std::string salt_b64;
};

struct VaultManifest {
  std::uint32_t format_version = 0;
  std::string created_at;
  KdfParams kdf;
};

struct VaultSession {
  std::filesystem::path dir;
  VaultManifest manifest;
  Key32 key;  // wiped by its own destructor
};

}  // namespace veyra
