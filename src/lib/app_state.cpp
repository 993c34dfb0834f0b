/*
 * Reads the server addresses from the environment and guards the API key and the reading route,
 * each under its own mutex, handing out copies so that no caller keeps a reference past the lock.
 */
#include "lib/app_state.hpp"

#include <cstdlib>

#include "lib/utf8.hpp"

namespace veyra {

namespace {
std::string setting(const std::function<const char*(const char*)>& getenv_fn, const char* name,
                    const char* fallback) {
  // An empty function, the default argument, means the real environment.
  const char* v = getenv_fn ? getenv_fn(name) : std::getenv(name);
  if (v == nullptr || !is_valid_utf8(v)) return fallback;
  return v;
}
}  // namespace

ServerSettings read_server_settings(const std::function<const char*(const char*)>& getenv_fn) {
  ServerSettings s;
  s.echo_server = setting(getenv_fn, "VEYRA_ECHO_SERVER", kDefaultEchoServer);
  s.legacy_server = setting(getenv_fn, "VEYRA_LEGACY_SERVER", kDefaultLegacyServer);
  s.api_proxy = setting(getenv_fn, "VEYRA_API_PROXY", kDefaultApiProxy);
  return s;
}

std::optional<SecretString> AppState::get_api_key() {
  std::lock_guard lk(api_key_mutex_);
  if (!api_key_) return std::nullopt;
  return api_key_->clone();
}

void AppState::set_api_key(std::optional<SecretString> key) {
  std::lock_guard lk(api_key_mutex_);
  api_key_ = std::move(key);  // the one it replaces wipes itself
}

std::string AppState::reading_route() {
  // The copy is made while the lock is held, so a later set_reading_route cannot change the text
  // under its reader.
  std::lock_guard lk(route_mutex_);
  return reading_route_;
}

void AppState::set_reading_route(std::string text) {
  std::lock_guard lk(route_mutex_);
  reading_route_ = std::move(text);
}

}  // namespace veyra
