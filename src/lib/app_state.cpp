#include "lib/app_state.hpp"

#include <sodium.h>

#include <cstdlib>

#include "lib/utf8.hpp"

namespace veyra {

namespace {
std::string setting(const std::function<const char*(const char*)>& getenv_fn, const char* name,
                    const char* fallback) {
  const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
  if (v == nullptr || !is_valid_utf8(v)) return fallback;
  return v;
}

void wipe_string(std::string& s) {
  if (!s.empty()) sodium_memzero(s.data(), s.size());
  s.clear();
}
}  // namespace

ServerSettings read_server_settings(const std::function<const char*(const char*)>& getenv_fn) {
  ServerSettings s;
  s.echo_server = setting(getenv_fn, "VEYRA_ECHO_SERVER", kDefaultEchoServer);
  s.legacy_server = setting(getenv_fn, "VEYRA_LEGACY_SERVER", kDefaultLegacyServer);
  s.api_proxy = setting(getenv_fn, "VEYRA_API_PROXY", kDefaultApiProxy);
  return s;
}

std::optional<std::string> AppState::get_api_key() {
  std::lock_guard lk(api_key_mutex);
  return api_key;
}

void AppState::set_api_key(std::optional<std::string> key) {
  std::lock_guard lk(api_key_mutex);
  if (api_key) wipe_string(*api_key);
  api_key = std::move(key);
}

}  // namespace veyra
