#pragma once
// Where readings go: nowhere ("off", the Local Only mode), the remote model ("remote": the proxy
// or the user's own key) or a model server on this machine ("local"). Kept per vault, sealed.
#include <string>
#include <string_view>

#include "lib/app_state.hpp"
#include "lib/error.hpp"
#include "lib/json.hpp"

namespace veyra {

enum class RouteKind { Off, Remote, Local };

struct ReadingRoute {
  RouteKind kind = RouteKind::Remote;  // a vault that names none reads as it always has
  std::string local_url;               // a loopback base address; kept under every route
  std::string local_model;
  bool operator==(const ReadingRoute&) const = default;
};

std::string_view route_name(RouteKind kind);

// {"route", "local_url"?, "local_model"?}
Json route_json(const ReadingRoute& route);

// The arguments of intelligence_route_set, or the stored text once parsed. A local route needs
// a loopback address and a model; the address is kept in its normal form. Refusals are Args.
Result<ReadingRoute> route_from_json(const Json& j);

// The route readings take now: the open vault's; with none open, the last one a vault named;
// else "remote". A stored route that does not open or read is a failure, never a guess.
Result<ReadingRoute> current_route(AppState& state);

// Reads a route from intelligence_route_set's arguments, seals it into the open vault and makes it
// the one readings take. Locked without a vault, whatever the arguments hold.
Result<ReadingRoute> store_route(AppState& state, const Json& args);

}  // namespace veyra
