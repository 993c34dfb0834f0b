#pragma once
// Time capsules: each letter sealed under a fresh key that travels in two halves.
#include <optional>
#include <string>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"

namespace veyra {

// Field rules of the two payload records; a description of the first fault, or nothing.
std::optional<std::string> check_capsule_payload(const Json& payload);
std::optional<std::string> check_capsule_audio_payload(const Json& payload);

Result<Json> legacy_capsule_store(AppState& state, const Json& payload);
Result<Json> legacy_capsule_store_audio(AppState& state, const Json& payload);
Result<Json> legacy_capsule_cancel(AppState& state, const std::string& id);
Result<Json> legacy_queue_status(AppState& state, const Json& ids);

}  // namespace veyra
