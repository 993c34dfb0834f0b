#include "lib/front_door.hpp"

#include <future>
#include <memory>
#include <string>
#include <utility>

#include "lib/secret.hpp"
#include "lib/utf8.hpp"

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

// The top level of a request that cannot be kept: everything below it is dropped while parsing,
// so nothing deep is ever built, and bytes that are not UTF-8 are read as "?" (the command name
// and the id are what is wanted of it). Its copy of the text is wiped.
Json top_level_of(std::string_view text) {
  Json::parser_callback_t shallow = [](int depth, Json::parse_event_t event, Json&) {
    bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    return !(opens && depth >= 1);
  };
  std::string readable;
  readable.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (n > 1 && i + n <= text.size() && is_valid_utf8(text.substr(i, n))) {
      readable.append(text.substr(i, n));
      i += n;
    } else {
      readable += n == 1 ? text[i] : '?';
      ++i;
    }
  }
  Json top = Json::parse(readable, shallow, false);
  wipe(readable);
  return top.is_object() ? top : Json();
}

std::string command_of(const Json& top) {
  if (!top.is_object()) return {};
  auto cmd = top.find("cmd");
  return cmd != top.end() && cmd->is_string() ? cmd->get<std::string>() : std::string();
}

}  // namespace

Result<Json> FrontDoor::parse(std::string_view text, std::string_view not_understood, Json* id) {
  auto refuse = [&](bool deep) {
    Json top = top_level_of(text);
    if (id && top.is_object())
      if (auto it = top.find("id"); it != top.end() && !it->is_discarded()) *id = *it;
    return fail(
        AppError::args(deep ? too_deep_text(command_of(top)) : std::string(not_understood)));
  };
  if (!json_depth_within(text, kMaxRequestDepth)) return refuse(true);
  Json request = Json::parse(text, nullptr, false);
  if (request.is_discarded() || !request.is_object()) return refuse(false);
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

bool forget_after(std::string_view cmd) noexcept {
  return cmd == "vault_unlock" || cmd == "vault_change_passphrase" || cmd == "api_key_set" ||
         cmd == "vault_lock" || cmd == "vault_wipe";
}

Answer dispatch(AppState& state, const CommandTable& table, std::string_view name, Json args) {
  static WorkerPool pool(8);
  return FrontDoor(state, table, pool).call(name, std::move(args));
}

}  // namespace veyra
