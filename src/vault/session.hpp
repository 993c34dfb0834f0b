#pragma once
// What AppState holds while the vault is open.
#include <cstdint>
#include <filesystem>
#include <string>

#include "crypto/crypto.hpp"
#include "lib/app_state.hpp"
#include "lib/secret.hpp"

namespace veyra {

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

// Hands a session to AppState's slot, which holds it without knowing its type.
inline VaultSessionPtr make_session_ptr(VaultSession&& s) {
  return VaultSessionPtr(new VaultSession(std::move(s)), [](VaultSession* p) { delete p; });
}

}  // namespace veyra
