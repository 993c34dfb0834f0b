#include "lib/commands.hpp"

#include <stdexcept>

namespace veyra {

namespace {
const char* type_name(ArgType t) {
  switch (t) {
    case ArgType::Text: return "a string";
    case ArgType::TextOrNull: return "a string or null";
    case ArgType::TextList: return "a list of strings";
    case ArgType::Record: return "an object";
    case ArgType::RecordList: return "a list of objects";
  }
  return "?";
}

bool matches(ArgType t, const Json& v) {
  switch (t) {
    case ArgType::Text: return v.is_string();
    case ArgType::TextOrNull: return v.is_string() || v.is_null();
    case ArgType::TextList:
      if (!v.is_array()) return false;
      for (const auto& item : v)
        if (!item.is_string()) return false;
      return true;
    case ArgType::Record: return v.is_object();
    case ArgType::RecordList:
      if (!v.is_array()) return false;
      for (const auto& item : v)
        if (!item.is_object()) return false;
      return true;
  }
  return false;
}
}  // namespace

void CommandTable::add(CommandSpec command) {
  std::string name = command.name;
  if (!commands_.emplace(name, std::move(command)).second)
    throw std::logic_error("command registered twice: " + name);
}

const CommandSpec* CommandTable::find(std::string_view name) const {
  auto it = commands_.find(name);
  return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandTable::names() const {
  std::vector<std::string> out;
  for (const auto& [name, _] : commands_) out.push_back(name);
  return out;
}

Result<PreparedCall, std::string> CommandTable::prepare(std::string_view name,
                                                        const Json& args) const {
  const CommandSpec* command = find(name);
  if (command == nullptr)
    return Unexpected<std::string>{"unknown command: " + std::string(name)};
  if (!args.is_object() && !args.is_null())
    return Unexpected<std::string>{command->name + ": the arguments must be a JSON object"};
  Json decoded = Json::object();
  for (const ArgSpec& arg : command->args) {
    if (!args.is_object() || !args.contains(arg.name)) {
      // An optional text may be left out; it then reads as null.
      if (arg.type == ArgType::TextOrNull) {
        decoded[arg.name] = nullptr;
        continue;
      }
      return Unexpected<std::string>{command->name + ": missing argument `" + arg.name + "`"};
    }
    const Json& v = args.at(arg.name);
    if (!matches(arg.type, v))
      return Unexpected<std::string>{command->name + ": argument `" + arg.name + "` must be " +
                                     type_name(arg.type) + ", not " + v.type_name()};
    if (arg.validate) {
      if (auto why = arg.validate(v))
        return Unexpected<std::string>{command->name + ": argument `" + arg.name + "`: " + *why};
    }
    decoded[arg.name] = v;
  }
  return PreparedCall{command, std::move(decoded)};
}

Answer run_call(AppState& state, const PreparedCall& call) noexcept {
  try {
    Result<Json> r = call.command->handler(state, call.args);
    if (r) return Answer::success(std::move(r).value());
    return Answer::failure(r.error().text());
  } catch (const Json::exception& e) {
    return Answer::failure(AppError::json(e.what()).text());
  } catch (const std::bad_alloc&) {
    return Answer::failure(call.command->name + ": out of memory");
  } catch (const std::exception& e) {
    return Answer::failure(call.command->name + ": internal error: " + e.what());
  } catch (...) {
    return Answer::failure(call.command->name + ": internal error");
  }
}

Answer dispatch(AppState& state, const CommandTable& table, std::string_view name,
                const Json& args) noexcept {
  try {
    auto prepared = table.prepare(name, args);
    if (!prepared) return Answer::failure(prepared.error());
    return run_call(state, *prepared);
  } catch (...) {
    return Answer::failure("internal error");
  }
}

}  // namespace veyra
