/*
 * Converts the reading route between JSON and ReadingRoute, and moves it between the open vault's
 * store and a text copy in AppState. Arguments and stored text pass the same checks in
 * route_from_json, so a stored route that breaks a rule is refused on reading too. Reading from an
 * open vault and storing both refresh the copy, which answers while the vault is locked.
 */
#include "intelligence/route.hpp"

#include "net/http.hpp"
#include "vault/side_stores.hpp"
#include "vault/vault.hpp"

namespace veyra {

namespace {

constexpr std::size_t kMaxModelId = 256;

// A member of another type counts as missing: {"local_url": 5} reads as if no address were given.
std::optional<std::string> text_member(const Json& j, const char* name) {
  auto it = j.find(name);
  if (it == j.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string_view route_name(RouteKind kind) {
  switch (kind) {
    case RouteKind::Off: return "off";
    case RouteKind::Remote: return "remote";
    case RouteKind::Local: return "local";
  }
  return "remote";
}

Json route_json(const ReadingRoute& route) {
  Json out = Json::object();
  out["route"] = route_name(route.kind);
  if (!route.local_url.empty()) out["local_url"] = route.local_url;
  if (!route.local_model.empty()) out["local_model"] = route.local_model;
  return out;
}

Result<ReadingRoute> route_from_json(const Json& j) {
  if (!j.is_object()) return fail(AppError::args("the reading route must be an object"));
  ReadingRoute r;
  const std::string name = text_member(j, "route").value_or("");
  if (name == "off")
    r.kind = RouteKind::Off;
  else if (name == "remote")
    r.kind = RouteKind::Remote;
  else if (name == "local")
    r.kind = RouteKind::Local;
  else
    return fail(AppError::args("the route must be \"off\", \"remote\" or \"local\""));

  // Checked under every route, so "off" with a bad address is refused as well.
  if (auto url = text_member(j, "local_url"); url && !url->empty()) {
    auto base = net::loopback_base_url(*url);
    if (!base) return fail(AppError::args("local_url: " + base.error()));
    r.local_url = std::move(*base);
  }
  if (auto model = text_member(j, "local_model"); model && !model->empty()) {
    if (model->size() > kMaxModelId) return fail(AppError::args("local_model: too long"));
    // Unsigned, so that UTF-8 bytes from 0x80 up are not taken for negative values below 0x20.
    for (unsigned char c : *model)
      if (c < 0x20 || c == 0x7f) return fail(AppError::args("local_model: control characters"));
    r.local_model = std::move(*model);
  }
  if (r.kind == RouteKind::Local && r.local_url.empty())
    return fail(AppError::args("local_url: a local route needs the model server's address"));
  if (r.kind == RouteKind::Local && r.local_model.empty())
    return fail(AppError::args("local_model: a local route needs a model"));
  return r;
}

Result<ReadingRoute> current_route(AppState& state) {
  std::string text;
  auto stored = with_open_vault(state, [](const VaultSession& s) { return route_store_read(s); });
  if (stored) {
    text = std::move(*stored);
    // Copied before it is parsed: an unreadable route keeps failing after a lock instead of
    // falling back to an older one.
    state.set_reading_route(text);
  } else if (stored.error().kind == ErrorKind::Locked) {
    text = state.reading_route();
  } else {
    return fail(std::move(stored).error());
  }
  // Nothing stored gives the default, Remote.
  if (text.empty()) return ReadingRoute{};
  Json j = Json::parse(text, nullptr, false);
  if (!j.is_discarded())
    if (auto route = route_from_json(j)) return route;
  return fail(AppError::vault("the reading route could not be read; choose one again in Settings"));
}

Result<ReadingRoute> store_route(AppState& state, const Json& args) {
  std::string text;
  auto route = with_open_vault(state, [&](const VaultSession& s) -> Result<ReadingRoute> {
    // Parsed inside the callback, so a locked vault is reported before bad arguments.
    auto r = route_from_json(args);
    if (!r) return r;
    text = route_json(*r).dump();
    VEYRA_TRY(route_store_write(s, text));
    return r;
  });
  // text is filled before the write, so only success may publish it; a failed write leaves the
  // former copy.
  if (route) state.set_reading_route(text);
  return route;
}

}  // namespace veyra
