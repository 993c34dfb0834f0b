#pragma once
// What AppState holds while the vault is open.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "crypto/crypto.hpp"
#include "lib/app_state.hpp"
#include "lib/secret.hpp"
#include "vault/unreadable.hpp"

namespace veyra {

class VaultDirLock;  // vault/lock.hpp
class KeyGate;       // vault/keygate.hpp
class ListingHold;   // vault/listing.hpp

struct VaultManifest {
  std::uint32_t format_version = 0;
  std::string created_at;
  KdfParams kdf;
  // Format 2 only (vault/keywrap.hpp): the data key sealed under the passphrase, and while a
  // re-seal is under way the key it moves to.
  std::string wrapped_key_b64;
  std::string next_wrapped_key_b64;
  // The key the last re-seal retired, sealed like the data key: a record the other device wrote
  // under it before it heard of the re-seal still opens, and is moved when it arrives.
  std::string previous_wrapped_key_b64;
};

std::shared_ptr<KeyGate> make_key_gate();
std::shared_ptr<ListingHold> make_listing_hold();

struct VaultSession {
  std::filesystem::path dir;
  VaultManifest manifest;
  Key32 key;   // the data key; wiped by its own destructor
  Key32 wrap;  // seals the data key under the passphrase that opened this session
  // Held from the start of the unlock until the session goes; shared with a re-unlock of the same
  // folder.
  std::shared_ptr<const VaultDirLock> lock = nullptr;
  std::shared_ptr<UnreadableLog> unreadable = std::make_shared<UnreadableLog>();
  // Asked before each write whether the key is still the vault's (another device may change it).
  std::shared_ptr<KeyGate> writes = make_key_gate();
  std::optional<Key32> previous = std::nullopt;  // see VaultManifest::previous_wrapped_key_b64
  // The entries listing the window is taking in pages; goes with the session.
  std::shared_ptr<ListingHold> listing = make_listing_hold();
};

// Hands a session to AppState's slot, which holds it without knowing its type.
inline VaultSessionPtr make_session_ptr(VaultSession&& s) {
  return VaultSessionPtr(new VaultSession(std::move(s)), [](VaultSession* p) { delete p; });
}

}  // namespace veyra
