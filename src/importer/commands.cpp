#include "importer/commands.hpp"

#include "importer/import.hpp"

namespace veyra {

namespace {

Result<Json> to_answer(Result<importer::ImportResult> r) {
  if (!r) return fail(std::move(r).error());
  return std::move(*r);
}

}  // namespace

void register_importer_commands(CommandTable& table) {
  table.add({.name = "import_file",
             .args = {{"path", ArgType::Text, {}}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               return to_answer(importer::import_path(args.at("path").get<std::string>()));
             }});
  table.add({.name = "import_file_bytes",
             .args = {{"filename", ArgType::Text, {}}, {"bytesB64", ArgType::Text, {}}},
             .mode = Mode::Sync,
             .needs_vault = false,
             .handler = [](AppState&, const Json& args) -> Result<Json> {
               return to_answer(
                   importer::import_file_bytes(args.at("filename").get_ref<const std::string&>(),
                                               args.at("bytesB64").get_ref<const std::string&>()));
             }});
}

}  // namespace veyra
