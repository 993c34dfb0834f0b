#pragma once
// The one front door. The shell's bridge and veyra-host hand every request to it, and the tests
// do the same, so an async command is tested the way it runs:
//   request text -> parse (depth bound) -> prepare (lookup, arguments moved, secrets set apart)
//   -> run here (sync) or on the worker pool (async) -> deliver the answer, exactly once.
#include <functional>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/commands.hpp"
#include "lib/json.hpp"
#include "lib/worker_pool.hpp"

namespace veyra {

class FrontDoor {
 public:
  // Called once per request: on the caller's thread for a refusal or a sync command, on a worker
  // thread for an async one. Must not throw.
  using Deliver = std::function<void(Answer)>;

  FrontDoor(AppState& state, const CommandTable& table, WorkerPool& pool)
      : state_(state), table_(table), pool_(pool) {
    state_.workers.store(&pool_);
  }

  // Parses one request's text: a JSON object nested no deeper than the arguments' bound allows.
  // The caller wipes its own buffer afterwards: requests carry passphrases, keys and letters.
  // `not_understood` is the door's own text for anything that is not a JSON object.
  // When the request is refused but its top level reads (too deep, or text that is not UTF-8
  // below it), `id`, if given, gets its "id" so the answer can name it.
  static Result<Json> parse(std::string_view text, std::string_view not_understood,
                            Json* id = nullptr);

  // Runs a parsed request {"cmd": name, "args": {...}}; other members belong to the door.
  // The arguments are moved out of `request`.
  void submit(Json& request, Deliver deliver);
  void submit(std::string_view name, Json args, Deliver deliver);

  // Submits and waits for the answer, whichever thread gives it.
  Answer call(std::string_view name, Json args);

 private:
  AppState& state_;
  const CommandTable& table_;
  WorkerPool& pool_;
};

// Requests whose text holds a secret (a passphrase, the API key), and those after which nothing
// of the journal may stay: after these a front door clears what the request left behind.
bool forget_after(std::string_view cmd) noexcept;

// One call through a front door over a small shared pool: what tests, benchmarks and scripts use.
Answer dispatch(AppState& state, const CommandTable& table, std::string_view name,
                Json args = Json::object());

}  // namespace veyra
