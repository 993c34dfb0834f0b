#pragma once
// The backend's one shared state object.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "lib/secret.hpp"

namespace veyra {

class WorkerPool;

// Default addresses of the two hosted services; deployment settings.
inline constexpr const char* kDefaultEchoServer = "http://127.0.0.1:8910";
inline constexpr const char* kDefaultLegacyServer = "https://legacy.veyra.app";
inline constexpr const char* kDefaultApiProxy = "https://proxy.veyra.app/v1/messages";

// The open vault's session belongs to the vault room; lib holds it without knowing its shape.
struct VaultSession;
using VaultSessionPtr = std::unique_ptr<VaultSession, void (*)(VaultSession*)>;
class VaultDirLock;

struct VaultSlot {
  std::shared_mutex mutex;  // shared for file work, exclusive only to swap the session
  VaultSessionPtr session{nullptr, nullptr};
  // A folder lock held while no session is open: a restored vault stays this process's until
  // the next unlock of that folder takes the lock over.
  std::shared_ptr<const VaultDirLock> kept_lock;
  std::filesystem::path kept_dir;
};

struct ServerSettings {
  std::string echo_server;
  std::string legacy_server;
  std::string api_proxy;
};

// Reads VEYRA_ECHO_SERVER, VEYRA_LEGACY_SERVER, VEYRA_API_PROXY in that order. An unset or
// non-UTF-8 variable takes its default; any other value is taken verbatim, the empty text included.
// `getenv` is a seam for tests.
ServerSettings read_server_settings(
    const std::function<const char*(const char*)>& getenv_fn = nullptr);

struct AppState {
  explicit AppState(ServerSettings s)
      : echo_server(std::move(s.echo_server)),
        legacy_server(std::move(s.legacy_server)),
        api_proxy(std::move(s.api_proxy)) {}
  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  const std::string echo_server;
  const std::string legacy_server;
  const std::string api_proxy;

  // Reference-counted so an async task can keep the slot alive while it runs.
  std::shared_ptr<VaultSlot> vault = std::make_shared<VaultSlot>();

  // The front door's worker pool, for work that fans out (a batch's file writes); set by the
  // FrontDoor, null before one exists.
  std::atomic<WorkerPool*> workers{nullptr};

  // The API-key slot is read and replaced only through these, never while holding the vault lock.
  // Reading hands out a copy of its own that wipes itself.
  std::optional<SecretString> get_api_key();
  void set_api_key(std::optional<SecretString> key);

  // The reading route the last open vault named, as its stored JSON text (the intelligence room
  // reads it). Kept after lock, so a window locked under "off" still sends nothing; empty until a
  // vault names one, and again after a wipe.
  std::string reading_route();
  void set_reading_route(std::string text);

 private:
  std::mutex route_mutex_;
  std::string reading_route_;
  std::mutex api_key_mutex_;
  std::optional<SecretString> api_key_;
};

}  // namespace veyra
