/*
 * Makes the capsule operations callable by name, by adding one table entry for each with its
 * arguments and an adapter that unpacks them. The adapters hold no logic of their own. All four
 * are marked Async, and each of them makes a network request.
 */
#include "capsules/commands.hpp"

#include "capsules/capsules.hpp"

namespace veyra {

void register_capsules_commands(CommandTable& table) {
  // The handler reads payload fields with at(), so it relies on the record having satisfied the
  // check function listed beside the argument.
  table.add({"legacy_capsule_store",
             {{"payload", ArgType::Record, &check_capsule_payload}},
             Mode::Async,
             false,
             [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_capsule_store(state, args.at("payload"));
             }});
  table.add({"legacy_capsule_store_audio",
             {{"payload", ArgType::Record, &check_capsule_audio_payload}},
             Mode::Async,
             false,
             [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_capsule_store_audio(state, args.at("payload"));
             }});
  table.add({"legacy_capsule_cancel", {{"id", ArgType::Text, nullptr}}, Mode::Async, false,
             [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_capsule_cancel(state, args.at("id").get<std::string>());
             }});
  table.add({"legacy_queue_status", {{"ids", ArgType::TextList, nullptr}}, Mode::Async, false,
             [](AppState& state, const Json& args) -> Result<Json> {
               return legacy_queue_status(state, args.at("ids"));
             }});
}

}  // namespace veyra
