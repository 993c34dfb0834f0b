/*
 * Adds four capsule commands to a command table. Each entry pairs a description of its argument
 * with a small lambda that takes the argument out of the JSON object, passes it to the matching
 * function and hands the Result back unchanged.
 */
#include "capsules/commands.hpp"

#include "capsules/capsules.hpp"

namespace veyra {

void register_capsules_commands(CommandTable& table) {
  table.add({.name = "legacy_capsule_store",
             .args = {{"payload", ArgType::Record, &check_capsule_payload}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_capsule_store(state, args.at("payload"));
             }});
  // Uses the same argument name as the command above but a different check, so check and handler
  // have to be changed in pairs.
  table.add({.name = "legacy_capsule_store_audio",
             .args = {{"payload", ArgType::Record, &check_capsule_audio_payload}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_capsule_store_audio(state, args.at("payload"));
             }});
  table.add({.name = "legacy_capsule_cancel",
             .args = {{"id", ArgType::Text, nullptr}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json& args) -> Result<Json> {
               // Both at and get throw when the value is missing or not a string, so this line has
               // to agree with the name and type declared above.
               return legacy_capsule_cancel(state, args.at("id").get<std::string>());
             }});
  table.add({.name = "legacy_queue_status",
             .args = {{"ids", ArgType::TextList, nullptr}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_queue_status(state, args.at("ids"));
             }});
}

}  // namespace veyra
