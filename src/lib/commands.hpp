#pragma once
// The command table: exact-name lookup, argument decoding before any handler runs, and the one
// place where a failure becomes its text and kind.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lib/app_state.hpp"
#include "lib/error.hpp"
#include "lib/json.hpp"
#include "lib/secret.hpp"

namespace veyra {

enum class Mode { Sync, Async };

enum class ArgType {
  Text,        // JSON string
  TextOrNull,  // JSON string or null; an absent key reads as null
  TextList,    // JSON array of strings
  Record,      // JSON object; its fields are checked by the arg's validator
  RecordList,  // JSON array of objects; the validator sees the whole array
  Secret,      // JSON string moved into a SecretString; handlers take it with Args::take_secret
  Count,       // JSON whole number from 0 to 2^32 - 1
};

struct ArgSpec {
  std::string name;
  ArgType type = ArgType::Text;
  // For records: returns a description of what is wrong, or nothing when the value is acceptable.
  std::function<std::optional<std::string>(const Json&)> validate;
};

// What a handler receives: the checked arguments, with secrets held apart in self-wiping strings.
// Handlers that need no secret simply take `const Json&`.
class Args {
 public:
  Args() = default;
  explicit Args(Json json) : json_(std::move(json)) {}
  // The arguments carry the user's words: they are wiped when the call is done with them.
  ~Args() { wipe_strings(json_); }
  Args(Args&&) = default;
  Args& operator=(Args&&) = default;
  operator const Json&() const noexcept { return json_; }  // NOLINT(google-explicit-constructor)
  const Json& json() const noexcept { return json_; }

  void put_secret(std::string name, SecretString value);
  // Hands the secret over (each one once); empty when there is none of that name.
  SecretString take_secret(std::string_view name);

 private:
  Json json_ = Json::object();
  std::vector<std::pair<std::string, SecretString>> secrets_;
};

// Handlers get the arguments already checked against their declarations.
using Handler = std::function<Result<Json>(AppState&, Args&)>;

struct CommandSpec {
  std::string name;
  std::vector<ArgSpec> args;
  Mode mode = Mode::Sync;
  // Works on the open vault. Its handler answers "locked" when none is open, from the check it
  // makes under the vault lock before it reads, writes or sends anything; dispatch adds no check of
  // its own, since a lock could land between the two.
  bool needs_vault = false;
  Handler handler;
  // The handler's result is a string holding the answer's JSON text, already encoded: a large
  // result is then never built as objects only to be written out again.
  bool answers_encoded = false;
};

// A call ready to run: the command and its decoded arguments. Runs once.
struct PreparedCall {
  const CommandSpec* command;
  Args args;
  Mode mode() const { return command->mode; }
};

// What a front door sends back: the JSON result, or the error's text and kind.
struct Answer {
  bool ok;
  Json value;                            // when ok
  std::string error;                     // when !ok: the text the interface shows
  ErrorKind kind = ErrorKind::Internal;  // when !ok
  // When ok and set: the value as JSON text (`value` is then null).
  std::optional<std::string> encoded;
  std::string details;  // when !ok: the error's details, sent only when there are some
  static Answer success(Json v) { return {true, std::move(v), {}, ErrorKind::Internal, {}, {}}; }
  static Answer success_encoded(std::string json_text) {
    return {true, nullptr, {}, ErrorKind::Internal, std::move(json_text), {}};
  }
  static Answer failure(const AppError& e) {
    return {false, nullptr, e.text(), e.kind, {}, e.details};
  }
};

// The answer's members as both front doors send them: {"ok": value} or {"err": text, "kind": kind}
// (and "details" when the error has some).
// An encoded value is parsed here; front doors that write text splice it with answer_text.
void put_answer(Json& out, Answer answer);

// The answer as one compact JSON text, `{"ok":...}` or `{"err":...,"kind":...}`, with `first`
// members (the host's "id") ahead of them. An encoded value goes in as it is.
std::string answer_text(Answer answer, const Json& first = Json::object());
// The text answer_text puts before an encoded value: `first`'s members, then "ok":. The value
// and a closing "}" complete it, so a writer can send a long value without splicing it.
std::string encoded_answer_head(const Json& first = Json::object());

class CommandTable {
 public:
  void add(CommandSpec command);
  const CommandSpec* find(std::string_view name) const;
  std::vector<std::string> names() const;
  std::size_t size() const { return commands_.size(); }

  // Lookup and argument decoding. The arguments are moved into the call, never copied; secrets
  // go into their self-wiping holders and their JSON text is wiped. On failure, an Args error.
  Result<PreparedCall> prepare(std::string_view name, Json args) const;

 private:
  std::map<std::string, CommandSpec, std::less<>> commands_;
};

// Runs a prepared call on the current thread. Never throws: an exception escaping a handler is
// reported as an Internal error rather than reaching a GUI loop or the host's reader.
Answer run_call(AppState& state, PreparedCall& call) noexcept;

// Every command of the backend. Defined in src/commands so the rooms stay independent.
const CommandTable& command_table();

}  // namespace veyra
