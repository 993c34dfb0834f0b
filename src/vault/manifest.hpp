#pragma once
// vault.json: how the vault key is derived.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "vault/session.hpp"

namespace veyra {

// RFC 3339 in UTC with "+00:00"; the fraction has 3, 6 or 9 digits, or is left out when zero.
std::string format_rfc3339_utc(std::chrono::system_clock::time_point t);

// Two-space indented, keys in their documented order.
std::string manifest_to_text(const VaultManifest& m);

// The Argon2 costs a manifest may ask for. Generous: sixteen times today's memory (64 MiB), five
// times its passes, and no more than four passes over the largest memory, so a stronger default
// still opens; but a vault.json can no longer demand gigabytes or a derivation that never ends.
inline constexpr std::uint32_t kMaxKdfMemoryKib = 1u << 20;  // 1 GiB
inline constexpr std::uint32_t kMaxKdfPasses = 16;
inline constexpr std::uint32_t kMaxKdfLanes = 64;
inline constexpr std::uint64_t kMaxKdfWorkKib = std::uint64_t{4} << 20;  // m_cost * t_cost

// What is out of range in the costs, as the text after "argon2 params: ", or nothing. Checked
// before any derivation; the library's own lower bounds are checked by the derivation itself.
std::optional<std::string> kdf_cost_problem(const KdfParams& kdf);

// Key order does not matter, unknown keys are ignored, every documented key is required.
// Failures are Json errors.
[[nodiscard]] Result<VaultManifest> parse_manifest(std::string_view text);

}  // namespace veyra
