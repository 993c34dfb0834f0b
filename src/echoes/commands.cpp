/*
 * Registers the echo commands, turning their JSON arguments into the plain C++ types the echo
 * functions take. Only the outbox count asks for an open vault; sharing and the feed are declared
 * to work without one.
 */
#include "echoes/commands.hpp"

#include "echoes/echoes.hpp"

namespace veyra {

void register_echoes_commands(CommandTable& table) {
  table.add({.name = "echo_share",
             .args = {{"essence", ArgType::Text, nullptr}, {"full", ArgType::TextOrNull, nullptr}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json& args) -> Result<Json> {
               std::optional<std::string> full;
               // An absent full and a null one both end up as nullopt, while an empty string stays
               // a value.
               auto it = args.find("full");
               if (it != args.end() && it->is_string()) full = it->get<std::string>();
               return echo_share(state, args.at("essence").get<std::string>(), full);
             }});
  table.add({.name = "echo_outbox_count",
             .args = {},
             .mode = Mode::Sync,
             .needs_vault = true,
             .handler = [](AppState& state, const Json&) -> Result<Json> {
               return echo_outbox_count(state);
             }});
  table.add(
      {.name = "echo_feed",
       .args = {},
       .mode = Mode::Async,
       .needs_vault = false,
       .handler = [](AppState& state, const Json&) -> Result<Json> { return echo_feed(state); }});
}

}  // namespace veyra
