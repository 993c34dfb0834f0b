#pragma once
// The backend's one shared state object.
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>

#include "vault/session.hpp"

namespace veyra {

// Default addresses of the two hosted services; deployment settings.
inline constexpr const char* kDefaultEchoServer = "http://127.0.0.1:8910";
inline constexpr const char* kDefaultLegacyServer = "https://legacy.veyra.app";
inline constexpr const char* kDefaultApiProxy = "https://proxy.veyra.app/v1/messages";

struct VaultSlot {
  std::shared_mutex mutex;  // shared for file work, exclusive only to swap the session
  std::optional<VaultSession> session;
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

  std::mutex api_key_mutex;
  std::optional<std::string> api_key;

  // The api_key slot is read and replaced only through these, never while holding the vault lock.
  std::optional<std::string> get_api_key();
  void set_api_key(std::optional<std::string> key);
};

}  // namespace veyra
