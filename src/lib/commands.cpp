/*
 * Checks a call's arguments against the command's declaration, runs the handler and turns the
 * outcome into the JSON sent back. CommandTable::prepare finds the command, takes the secrets out
 * and moves the checked rest into a PreparedCall; run_call folds its result, error or exception
 * into an Answer, which answer_text or put_answer then writes out. Only declared arguments reach a
 * handler: others are dropped without an error.
 */
#include "lib/commands.hpp"

#include <cstdint>
#include <stdexcept>

namespace veyra {

namespace {
// Worded to complete "must be ..." in the refusal prepare writes.
const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Text:
    case ArgType::Secret: return "a string";
    case ArgType::TextOrNull: return "a string or null";
    case ArgType::TextList: return "a list of strings";
    case ArgType::Record: return "an object";
    case ArgType::RecordList: return "a list of objects";
    case ArgType::Count: return "a whole number";
  }
  return "?";
}

bool matches(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::Text:
    case ArgType::Secret: return v.is_string();
    case ArgType::TextOrNull: return v.is_string() || v.is_null();
    case ArgType::TextList:
      // An empty list passes, here and for RecordList; a command that needs an item must say so in
      // its validator.
      if (!v.is_array()) return false;
      for (const auto& item : v)
        if (!item.is_string()) return false;
      return true;
    case ArgType::Record: return v.is_object();
    case ArgType::Count:
      // The library keeps signed and unsigned numbers apart, so both are tested. 0 and 4294967295
      // pass; 4294967296, -1 and 1.0 do not, the last being a floating-point value.
      if (v.is_number_unsigned()) return v.get<std::uint64_t>() <= UINT32_MAX;
      return v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
             v.get<std::int64_t>() <= std::int64_t{UINT32_MAX};
    case ArgType::RecordList:
      if (!v.is_array()) return false;
      for (const auto& item : v)
        if (!item.is_object()) return false;
      return true;
  }
  return false;
}

Unexpected<AppError> refuse(std::string text) { return fail(AppError::args(std::move(text))); }
}  // namespace

void Args::put_secret(std::string name, SecretString value) {
  secrets_.emplace_back(std::move(name), std::move(value));
}

SecretString Args::take_secret(std::string_view name) {
  for (auto& [n, v] : secrets_)
    if (n == name) return std::move(v);
  return {};
}

void put_answer(Json& out, Answer answer) {
  if (answer.ok) {
    out["ok"] = answer.encoded ? Json::parse(*answer.encoded) : std::move(answer.value);
  } else {
    out["err"] = std::move(answer.error);
    out["kind"] = kind_name(answer.kind);
    if (!answer.details.empty()) out["details"] = std::move(answer.details);
  }
}

std::string encoded_answer_head(const Json& first) {
  std::string head = first.dump(-1, ' ', false, Json::error_handler_t::replace);
  head.pop_back();  // "{...}": reopened to add "ok"
  // With `first` as {"id":7} the head is {"id":7,"ok": and with an empty object {"ok": since only
  // "{" is left and no comma is due.
  if (head.size() > 1) head += ',';
  head += "\"ok\":";
  return head;
}

std::string answer_text(Answer answer, const Json& first) {
  // Invalid UTF-8 in a result must not take a front door down; it is replaced, never dropped
  // silently.
  auto dump = [](const Json& j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); };
  if (!answer.ok || !answer.encoded) {
    Json out = first;
    put_answer(out, std::move(answer));
    std::string text = dump(out);
    // The tree held the answer's words a second time, so it is wiped once the text exists.
    wipe_strings(out);
    return text;
  }
  std::string head = encoded_answer_head(first);
  std::string text;
  // Head, value and the closing brace fit exactly, so the string never regrows and leaves no
  // unwiped partial copy behind.
  text.reserve(head.size() + answer.encoded->size() + 1);
  text += head;
  text += *answer.encoded;
  wipe(*answer.encoded);
  answer.encoded.reset();
  text += '}';
  return text;
}

void CommandTable::add(CommandSpec command) {
  // Copied first, because `command` is moved from before the error message needs its name.
  std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second)
    throw std::logic_error("command registered twice: " + name);
}

// The pointer stays valid while the table lives: later additions do not move a map's elements, and
// nothing here removes one. PreparedCall relies on that.
const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

Result<PreparedCall> CommandTable::prepare(std::string_view name, Json args) const {
  const CommandSpec* command = find(name);
  if (command == nullptr) return refuse("unknown command: " + std::string(name));
  // Null counts as no arguments, which is enough for a command that declares none or only
  // TextOrNull ones.
  if (!args.is_object() && !args.is_null())
    return refuse(command->name + ": the arguments must be a JSON object");
  Json decoded = Json::object();
  std::vector<std::pair<std::string, SecretString>> secrets;
  // Secrets leave the JSON first, so that no refusal below leaves one behind unwiped.
  for (const ArgSpec& arg : command->args) {
    if (arg.type != ArgType::Secret || !args.is_object()) continue;
    auto it = args.find(arg.name);
    // A value of another type stays in place for the second pass to refuse.
    if (it != args.end() && it->is_string())
      secrets.emplace_back(arg.name, SecretString::take(it->get_ref<std::string&>()));
  }
  for (const ArgSpec& arg : command->args) {
    auto it = args.is_object() ? args.find(arg.name) : args.end();
    if (it == args.end()) {
      // An optional text may be left out; it then reads as null.
      if (arg.type == ArgType::TextOrNull) {
        decoded[arg.name] = nullptr;
        continue;
      }
      return refuse(command->name + ": missing argument `" + arg.name + "`");
    }
    Json& v = *it;
    if (!matches(arg.type, v))
      return refuse(command->name + ": argument `" + arg.name + "` must be " + type_name(arg.type) +
                    ", not " + v.type_name());
    // The type has been checked by now, so a validator can rely on it. What it returns is the
    // reason for refusing.
    if (arg.validate) {
      if (auto why = arg.validate(v))
        return refuse(command->name + ": argument `" + arg.name + "`: " + *why);
    }
    if (arg.type != ArgType::Secret) decoded[arg.name] = std::move(v);
  }
  PreparedCall call{command, Args(std::move(decoded))};
  for (auto& [n, secret] : secrets) call.args.put_secret(std::move(n), std::move(secret));
  return call;
}

Answer run_call(AppState& state, PreparedCall& call) noexcept {
  try {
    Result<Json> r = call.command->handler(state, call.args);
    // Such a handler must return a JSON string. Any other type makes get_ref throw, which ends as
    // a JSON error below.
    if (r && call.command->answers_encoded)
      return Answer::success_encoded(std::move(r->get_ref<std::string&>()));
    if (r) return Answer::success(std::move(r).value());
    return Answer::failure(r.error());
  } catch (const Json::exception& e) {
    // Json::exception and std::bad_alloc both derive from std::exception, so their handlers must
    // stand before the general one to keep their own messages.
    return Answer::failure(AppError::json(e.what()));
  } catch (const std::bad_alloc&) {
    return Answer::failure(AppError::internal(call.command->name + ": out of memory"));
  } catch (const std::exception& e) {
    return Answer::failure(
        AppError::internal(call.command->name + ": internal error: " + e.what()));
  } catch (...) {
    return Answer::failure(AppError::internal(call.command->name + ": internal error"));
  }
}

}  // namespace veyra
