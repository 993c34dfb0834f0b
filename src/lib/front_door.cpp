#include "lib/front_door.hpp"

#include <future>
#include <memory>
#include <string>
#include <utility>

namespace veyra {

namespace {

// The request object itself is one level above its arguments.
constexpr std::size_t kMaxRequestDepth = kMaxJsonDepth + 1;

std::string too_deep_text(std::string_view command) {
  std::string text(command.empty() ? "request" : command);
  text +=
      ": the request is nested too deeply (more than " + std::to_string(kMaxJsonDepth) + " levels)";
  return text;
}

// The command name of a request that is too deep to keep: everything below the top level is
// dropped while parsing, so nothing deep is ever built.
std::string command_of_deep(std::string_view text) {
  Json::parser_callback_t shallow = [](int depth, Json::parse_event_t event, Json&) {
    bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    return !(opens && depth >= 1);
  };
  Json top = Json::parse(text, shallow, false);
  if (!top.is_object()) return {};
  auto cmd = top.find("cmd");
  return cmd != top.end() && cmd->is_string() ? cmd->get<std::string>() : std::string();
}

}  // namespace

Result<Json> FrontDoor::parse(std::string_view text, std::string_view not_understood) {
  if (!json_depth_within(text, kMaxRequestDepth))
    return fail(AppError::args(too_deep_text(command_of_deep(text))));
  Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object())
    return fail(AppError::args(std::string(not_understood)));
  return request;
}

void FrontDoor::submit(Json& request, Deliver deliver) {
  auto cmd = request.find("cmd");
  if (cmd == request.end() || !cmd->is_string()) {
    deliver(Answer::failure(AppError::args("request has no command name")));
    return;
  }
  Json args = Json::object();
  if (auto it = request.find("args"); it != request.end()) args = std::move(*it);
  submit(cmd->get_ref<const std::string&>(), std::move(args), std::move(deliver));
}

void FrontDoor::submit(std::string_view name, Json args, Deliver deliver) {
  auto prepared = table_.prepare(name, std::move(args));
  if (!prepared) {
    deliver(Answer::failure(prepared.error()));
    return;
  }
  if (prepared->mode() == Mode::Sync) {
    deliver(run_call(state_, *prepared));
    return;
  }
  // The pool keeps copyable tasks; the call itself (with its secrets) is moved once, into here.
  auto call = std::make_shared<PreparedCall>(std::move(prepared).value());
  pool_.submit(
      [&state = state_, call, deliver = std::move(deliver)] { deliver(run_call(state, *call)); });
}

Answer FrontDoor::call(std::string_view name, Json args) {
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> done = answer->get_future();
  submit(name, std::move(args), [answer](Answer a) { answer->set_value(std::move(a)); });
  Answer a = done.get();
  // Callers here read values, not text.
  if (a.ok && a.encoded) {
    a.value = Json::parse(*a.encoded);
    a.encoded.reset();
  }
  return a;
}

Answer dispatch(AppState& state, const CommandTable& table, std::string_view name, Json args) {
  static WorkerPool pool(8);
  return FrontDoor(state, table, pool).call(name, std::move(args));
}

}  // namespace veyra
