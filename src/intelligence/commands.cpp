/*
 * Fills the command table with the commands for choosing a route, looking at local model servers,
 * running readings and stopping them. The handlers are thin: they take arguments out of the JSON,
 * call the route, local model or reading functions, and pass the result or the error on. Commands
 * that may ask a server are Async. A reading and its cancel command meet through the id both are
 * given, which is looked up in state kept by the readings code.
 */
#include "intelligence/commands.hpp"

#include "intelligence/local_model.hpp"
#include "intelligence/model_client.hpp"
#include "intelligence/readings.hpp"
#include "intelligence/route.hpp"
#include "net/http.hpp"

namespace veyra {

namespace {

// Missing, null and non-string values all come back as an empty string, so handlers treat an
// optional argument that was left out as empty.
std::string text_or_empty(const Json& args, const char* name) {
  auto it = args.find(name);
  return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

void register_intelligence_commands(CommandTable& table) {
  table.add({.name = "intelligence_status",
             .args = {},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState& state, const Json&) -> Result<Json> {
               return intelligence_status(state);
             }});
  table.add({.name = "intelligence_route",
             .args = {},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState& state, const Json&) -> Result<Json> {
               auto route = current_route(state);
               if (!route) return fail(std::move(route).error());
               return route_json(*route);
             }});
  table.add({.name = "intelligence_route_set",
             .args = {{"route", ArgType::Text, nullptr},
                      {"local_url", ArgType::TextOrNull, nullptr},
                      {"local_model", ArgType::TextOrNull, nullptr}},
             .mode = Mode::Sync,
             .needs_vault = true,
             .handler = [](AppState& state, const Json& args) -> Result<Json> {
               auto route = store_route(state, args);
               // Just argument errors get the command's name in front; other failures keep their
               // kind and message as they are.
               if (!route && route.error().kind == ErrorKind::Args)
                 return fail(AppError::args("intelligence_route_set: " + route.error().message));
               if (!route) return fail(std::move(route).error());
               return route_json(*route);
             }});
  table.add(
      {.name = "intelligence_local_probe",
       .args = {},
       .mode = Mode::Async,
       .needs_vault = false,
       .handler = [](AppState&, const Json&) -> Result<Json> { return probe_local_servers(); }});
  table.add({.name = "intelligence_local_models",
             .args = {{"local_url", ArgType::Text, nullptr}},
             .mode = Mode::Async,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               // An address that is not loopback is an argument error here and nothing is sent. A
               // loopback server that does not answer is not a failure: the result then says
               // reachable false and gives the reason.
               auto base = net::loopback_base_url(text_or_empty(args, "local_url"));
               if (!base)
                 return fail(
                     AppError::args("intelligence_local_models: local_url: " + base.error()));
               return local_models_json(local_models(*base));
             }});
  table.add(
      {.name = "intelligence_local_test",
       .args = {{"local_url", ArgType::Text, nullptr}, {"local_model", ArgType::Text, nullptr}},
       .mode = Mode::Async,
       .needs_vault = false,
       .handler = [](AppState&, const Json& args) -> Result<Json> {
         auto r = local_test_reading(text_or_empty(args, "local_url"),
                                     text_or_empty(args, "local_model"));
         if (!r && r.error().kind == ErrorKind::Args)
           return fail(AppError::args("intelligence_local_test: " + r.error().message));
         return r;
       }});
  // `id`, when given, names the reading for reading_cancel.
  auto reading_id = [](const Json& v) -> std::optional<std::string> {
    // Null passes, since the id is optional for readings. An empty string is refused because the
    // reading handler would take it for no id at all. The limit counts bytes, not characters.
    if (v.is_string() && (v.get_ref<const std::string&>().empty() ||
                          v.get_ref<const std::string&>().size() > kMaxReadingIdBytes))
      return "must be 1 to " + std::to_string(kMaxReadingIdBytes) + " bytes";
    return std::nullopt;
  };
  for (const Reading* reading :
       {&mirror_reading(), &dream_reading(), &float_reading(), &voice_reading()}) {
    // The four readings differ only in their data, so one handler serves them all. It captures a
    // pointer, which stays valid because each reading is a function-local static.
    table.add({.name = std::string(reading->command),
               .args = {{std::string(reading->argument), ArgType::Text, nullptr},
                        {"id", ArgType::TextOrNull, reading_id}},
               .mode = Mode::Async,
               .needs_vault = false,
               .handler = [reading](AppState& state, const Json& args) -> Result<Json> {
                 // at and get_ref throw on a missing or non-string value, so this relies on the
                 // argument being declared as Text above.
                 const auto& text =
                     args.at(std::string(reading->argument)).get_ref<const std::string&>();
                 const std::string id = text_or_empty(args, "id");
                 if (id.empty()) return run_reading(state, *reading, text, kDirectEndpoint);
                 // Registers the id for as long as the call runs; the destructor takes it out
                 // again on return. It must be a named local, so that the signal stays registered
                 // until run_reading has finished.
                 StoppableReading stoppable(id);
                 return run_reading(state, *reading, text, kDirectEndpoint, stoppable.signal());
               }});
  }
  table.add({.name = "reading_cancel",
             .args = {{"id", ArgType::Text, reading_id}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               // Answers null whether or not a reading with this id is running. A stop that finds
               // none is remembered for a reading that registers later.
               stop_reading(text_or_empty(args, "id"));
               return nullptr;
             }});
}

}  // namespace veyra
