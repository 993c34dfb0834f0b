#pragma once
// vault.json: how the vault key is derived.
#include <chrono>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "vault/session.hpp"

namespace veyra {

// RFC 3339 in UTC with "+00:00"; the fraction has 3, 6 or 9 digits, or is left out when zero.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point t);

// Two-space indented, keys in their documented order.
std::string manifest_to_text(const VaultManifest& m);

// Key order does not matter, unknown keys are ignored, every documented key is required.
// Failures are Json errors.
[[nodiscard]] Result<VaultManifest> parse_manifest(std::string_view text);

}  // namespace veyra
