#pragma once
// Sharing an anonymised fragment with the echo server, and reading its public feed.
#include <cstdint>
#include <optional>
#include <string>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"

namespace veyra {

// One outbox record, compact, LF-terminated.
// How many fragments wait in the open vault's outbox: the float dialog compares it before and
// after a share to tell "published" from "kept, the server did not take it".
Result<Json> echo_outbox_count(AppState& state);

std::string outbox_line(const std::string& essence, const std::optional<std::string>& full,
                        std::int64_t queued_at);

// Adds the line to the vault's sealed outbox while a vault is open; failures are swallowed (the
// fragment is then lost).
void queue_in_outbox(AppState& state, const std::string& line);

// Answers null once the client exists: a fragment the server does not take goes to the outbox.
Result<Json> echo_share(AppState& state, const std::string& essence,
                        const std::optional<std::string>& full);

Result<Json> echo_feed(AppState& state);

}  // namespace veyra
