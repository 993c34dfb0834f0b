#include "intelligence/commands.hpp"

#include "intelligence/model_client.hpp"
#include "intelligence/readings.hpp"

namespace veyra {

void register_intelligence_commands(CommandTable& table) {
  table.add({.name = "intelligence_status",
             .args = {},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json&) -> Result<Json> {
               return intelligence_status(state);
             }});
  for (const Reading* reading :
       {&mirror_reading(), &dream_reading(), &float_reading(), &voice_reading()}) {
    table.add({.name = std::string(reading->command),
               .args = {{std::string(reading->argument), ArgType::Text, nullptr}},
               .mode = Mode::Async,
               .needs_vault = false,
               .handler = [reading](AppState& state, const Json& args) -> Result<Json> {
                 const auto& text =
                     args.at(std::string(reading->argument)).get_ref<const std::string&>();
                 return run_reading(state, *reading, text, kDirectEndpoint);
               }});
  }
}

}  // namespace veyra
