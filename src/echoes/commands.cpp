/*
 * Binds three echo commands to the functions that serve them, unpacking JSON arguments on the way.
 * The two that reach the echo server are registered Async, and the outbox count is Sync.
 */
#include "echoes/commands.hpp"

#include "echoes/echoes.hpp"

namespace veyra {

void register_echoes_commands(CommandTable& table) {
  table.add({"echo_share",
             {{"essence", ArgType::Text, nullptr}, {"full", ArgType::TextOrNull, nullptr}},
             Mode::Async,
             false,
             [](AppState& state, const Json& args) -> Result<Json> {
               std::optional<std::string> full;
               auto it = args.find("full");
               // An absent or null "full" leaves the optional empty, which echo_share sends on as
               // JSON null.
               if (it != args.end() && it->is_string()) full = it->get<std::string>();
               return echo_share(state, args.at("essence").get<std::string>(), full);
             }});
  table.add({"echo_outbox_count", {}, Mode::Sync, true,
             [](AppState& state, const Json&) -> Result<Json> { return echo_outbox_count(state); }});
  table.add({"echo_feed", {}, Mode::Async, false,
             [](AppState& state, const Json&) -> Result<Json> { return echo_feed(state); }});
}

}  // namespace veyra
