#pragma once
// The command table: exact-name lookup, argument decoding before any handler runs, and the one
// place where a failure becomes its text.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "lib/app_state.hpp"
#include "lib/error.hpp"

namespace veyra {

using Json = nlohmann::json;

enum class Mode { Sync, Async };

enum class ArgType {
  Text,        // JSON string
  TextOrNull,  // JSON string or null; an absent key reads as null
  TextList,    // JSON array of strings
  Record,      // JSON object; its fields are checked by the arg's validator
  RecordList,  // JSON array of objects; the validator sees the whole array
};

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::Text;
  // For records: returns a description of what is wrong, or nothing when the value is acceptable.
  std::function<std::optional<std::string>(const Json&)> validate;
};

// Handlers get the arguments already checked against their declarations.
using Handler = std::function<Result<Json>(AppState&, const Json& args)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Mode mode = Mode::Sync;
  bool needs_vault = false;  // documents the "locked" answer; handlers enforce it under the lock
  Handler handler;
};

// A call ready to run: the command and its decoded arguments.
struct PreparedCall {
  const CommandSpec* command;
  Json args;
  Mode mode() const { return command->mode; }
};

// What a front door sends back: the JSON result, or the error text.
struct Answer {
  bool ok;
  Json value;        // when ok
  std::string error; // when !ok
  static Answer success(Json v) { return {true, std::move(v), {}}; }
  static Answer failure(std::string e) { return {false, nullptr, std::move(e)}; }
};

class CommandTable {
 public:
  void add(CommandSpec command);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return commands_.size(); }

  // Steps 1 and 2 of dispatch: lookup and argument decoding. On failure, the refusal text.
  Result<PreparedCall, std::string> prepare(std::string_view name, const Json& args) const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Runs a prepared call on the current thread. Never throws: an exception escaping a handler is
// reported as an error text rather than reaching a GUI loop or the host's reader.
Answer run_call(AppState& state, const PreparedCall& call) noexcept;

// prepare + run on the current thread, whatever the command's mode.
Answer dispatch(AppState& state, const CommandTable& table, std::string_view name,
                const Json& args) noexcept;

// Every command of the backend. Defined in src/commands so the rooms stay independent.
const CommandTable& command_table();

}  // namespace veyra
