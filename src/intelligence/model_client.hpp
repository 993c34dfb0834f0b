#pragma once
// The one request every reading makes: direct with the user's key, or through the proxy without.
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/error.hpp"
#include "net/http.hpp"

namespace veyra {

inline constexpr std::string_view kModelId = "claude-sonnet-4-5";
inline constexpr std::string_view kAnthropicVersion = "2023-06-01";
inline constexpr std::string_view kDirectEndpoint = "https://api.anthropic.com/v1/messages";
inline constexpr std::string_view kRateLimitText =
    "Rate limit reached. The free tier resets within 24h, or you can paste your own Anthropic key "
    "in Settings \xE2\x86\x92 Intelligence to keep going.";

// The compact request body; members in the byte order of their names.
std::string model_request_body(std::string_view system, std::string_view user,
                               std::uint32_t max_tokens);

// Trim, strip "```json" and "```" openings and "```" closings, trim again. Nothing else.
std::string clean_model_text(std::string_view text);

// The cleaned text parsed as JSON, or "parse model json: ..." (kind Model). Every route's reply
// text goes through here.
Result<Json> parse_model_text(std::string_view text);

// What a reading stopped by its caller fails with (kind Cancelled).
inline constexpr std::string_view kReadingStoppedText = "the reading was stopped";

// `direct_endpoint` is fixed in the product; tests point it at a local server. `cancel`, when
// given, ends the request; the call then fails with kReadingStoppedText.
Result<Json> call_model(AppState& state, std::string_view system, std::string_view user,
                        std::uint32_t max_tokens,
                        std::string_view direct_endpoint = kDirectEndpoint,
                        net::CancelSignal* cancel = nullptr);

}  // namespace veyra
