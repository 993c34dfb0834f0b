/*
 * Keeps long answers in memory under random tokens until they are collected once. No timer runs:
 * put and take each drop expired entries first, so an overdue answer stays until the next such
 * call or clear().
 */
#include "shell/handoff.hpp"

#include <array>
#include <cstdint>
#include <utility>

#include "crypto/crypto.hpp"
#include "lib/secret.hpp"

namespace veyra::shell {

namespace {
constexpr std::size_t kTokenBytes = 32;
}  // namespace

bool is_handoff_token(std::string_view token) {
  if (token.size() != kTokenBytes * 2) return false;
  for (char c : token)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

std::string handoff_token() {
  static constexpr char kHex[] = "0123456789abcdef";
  std::array<std::uint8_t, kTokenBytes> raw{};
  random_bytes(raw.data(), raw.size());
  std::string token;
  for (std::uint8_t b : raw) {
    // High four bits first, so two digits per byte: 0xa7 becomes "a7".
    token += kHex[b >> 4];
    token += kHex[b & 0xf];
  }
  wipe(raw.data(), raw.size());
  return token;
}

std::string Handoffs::put(std::string text, Clock::time_point now) {
  drop_expired(now);
  std::string token;
  // Draws again while the token is taken; emplace would otherwise keep the old entry and lose the
  // new text.
  do token = handoff_token();
  while (waiting_.contains(token));
  waiting_.emplace(token, Waiting{std::move(text), now + kLifetime});
  return token;
}

std::optional<std::string> Handoffs::take(std::string_view token, Clock::time_point now) {
  drop_expired(now);
  auto it = waiting_.find(token);
  if (it == waiting_.end()) return std::nullopt;
  // Moved out before the erase, which destroys the entry.
  std::string text = std::move(it->second.text);
  waiting_.erase(it);
  return text;
}

void Handoffs::clear() {
  for (auto& [_, w] : waiting_) wipe(w.text);
  waiting_.clear();
}

void Handoffs::drop_expired(Clock::time_point now) {
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    // The limit itself counts as expired: an answer put at 0 s is gone at 60 s.
    if (it->second.until <= now) {
      wipe(it->second.text);
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace veyra::shell
