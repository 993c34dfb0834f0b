#pragma once
// Sharing an anonymised fragment with the echo server, and reading its public feed.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"

namespace veyra {

inline constexpr const char* kOutboxFile = "pending_floats.jsonl";

// One outbox record, compact, LF-terminated.
std::string outbox_line(const std::string& essence, const std::optional<std::string>& full,
                        std::int64_t queued_at);

// Appends the line in a single write; failures are swallowed (the fragment is then lost).
void queue_in_outbox(const std::filesystem::path& vault, const std::string& line);

// Answers null once the client exists: a fragment the server does not take goes to the outbox.
Result<Json> echo_share(AppState& state, const std::string& essence,
                        const std::optional<std::string>& full);

Result<Json> echo_feed(AppState& state);

}  // namespace veyra
