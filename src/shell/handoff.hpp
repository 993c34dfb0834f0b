#pragma once
// Large answers do not travel through the script-message reply, which copies a text several
// times on its way into the page and turns bytes into an empty object. The bridge leaves such an
// answer here under a one-time token, replies with the token, and the page fetches the text from
// the app scheme: memory to memory, handed over in chunks, never written anywhere.
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace veyra::shell {

// Answers at least this long take the handoff; shorter ones are quicker as a plain reply.
inline constexpr std::size_t kHandoffFrom = 256 * 1024;

// Where the page fetches a token's answer: this path of the app origin, then the token.
inline constexpr std::string_view kHandoffPath = "/answer/";

// A fresh token: 32 random bytes as 64 lower-case hex digits.
std::string handoff_token();

// A token in the form handoff_token() makes.
bool is_handoff_token(std::string_view token);

// Main thread only: the bridge puts, the scheme handler takes.
class Handoffs {
 public:
  using Clock = std::chrono::steady_clock;
  // An answer the page has not fetched by then is dropped (a page that went away mid-call).
  static constexpr std::chrono::seconds kLifetime{60};

  Handoffs() = default;
  Handoffs(const Handoffs&) = delete;
  Handoffs& operator=(const Handoffs&) = delete;
  ~Handoffs() { clear(); }

  // Keeps the text and returns the token for it: 32 random bytes, used once.
  std::string put(std::string text, Clock::time_point now = Clock::now());

  // The text for the token, handed over once; nothing for an unknown, used or expired token.
  std::optional<std::string> take(std::string_view token, Clock::time_point now = Clock::now());

  // Drops (and wipes) every waiting answer: the page that was to fetch them is gone.
  void clear();

  std::size_t waiting() const { return waiting_.size(); }

 private:
  struct Waiting {
    std::string text;
    Clock::time_point until;
  };
  void drop_expired(Clock::time_point now);

  std::map<std::string, Waiting, std::less<>> waiting_;
};

}  // namespace veyra::shell
