#pragma once
// The four companion readings and the allowance status.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "net/http.hpp"

namespace veyra {

struct Reading {
  std::string_view command;
  std::string_view argument;  // "passage" or "summary"
  std::string_view lead_in;   // placed before the user's text, separator included
  std::string_view system;
  std::uint32_t max_tokens;
  // The local route's limit once the model is warm: three times what a remote reading of this
  // budget takes at worst (remote readings themselves wait as long as the server does).
  std::chrono::milliseconds local_limit;
};

const Reading& mirror_reading();
const Reading& dream_reading();
const Reading& float_reading();
const Reading& voice_reading();

std::string reading_user_message(const Reading& reading, std::string_view text);

// Takes the vault's reading route: refused under "off" (Args, nothing sent), the model client
// under "remote", the local server under "local". `cancel` ends it (kind Cancelled).
Result<Json> run_reading(AppState& state, const Reading& reading, std::string_view text,
                         std::string_view direct_endpoint, net::CancelSignal* cancel = nullptr);

// The longest id the page may give a reading.
inline constexpr std::size_t kMaxReadingIdBytes = 64;

// A reading the page may stop by the id it gave it, held for as long as this lives. A stop that
// came before its reading started (the two run on different threads) is kept, the last
// kKeptEarlyStops of them, so that reading stops at once.
inline constexpr std::size_t kKeptEarlyStops = 16;
class StoppableReading {
 public:
  explicit StoppableReading(std::string id);
  ~StoppableReading();
  StoppableReading(const StoppableReading&) = delete;
  StoppableReading& operator=(const StoppableReading&) = delete;
  net::CancelSignal* signal() { return signal_.get(); }

 private:
  std::string id_;
  std::shared_ptr<net::CancelSignal> signal_;
};

// Stops the reading of that id, under way or about to start; any other id is no error.
void stop_reading(std::string_view id);

// The short reading Settings' "test" makes against a local server before it is chosen.
Result<Json> local_test_reading(std::string_view url, std::string_view model);

// The usage address: every "/v1/messages" in the proxy URL becomes "/v1/usage".
std::string usage_url(std::string_view proxy_url);

// Strict reading of a usage answer: all three members, in range, nothing after the object.
std::optional<Json> parse_proxy_usage(std::string_view body);

// Never fails; proxy_usage is null whenever the figures cannot be had. Carries the `route`; under
// "off" nothing is asked, under "local" the local server's model list is (`local`).
Json intelligence_status(AppState& state);

}  // namespace veyra
