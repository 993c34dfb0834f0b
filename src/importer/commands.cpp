/*
 * Registers two import commands, one given a path and one given a file name with its content as
 * text, and turns either import's result into a JSON answer. Both are Sync and ignore the
 * application state.
 */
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
  table.add({"import_file",
             {{"path", ArgType::Text, {}}},
             Mode::Sync,
             false,
             [](AppState&, const Json& args) -> Result<Json> {
               return to_answer(importer::import_path(args.at("path").get<std::string>()));
             }});
  table.add({"import_file_bytes",
             {{"filename", ArgType::Text, {}}, {"bytesB64", ArgType::Text, {}}},
             Mode::Sync,
             false,
             [](AppState&, const Json& args) -> Result<Json> {
               // get_ref passes the strings held in args by reference, so long content is not
               // copied here.
               return to_answer(importer::import_file_bytes(
                   args.at("filename").get_ref<const std::string&>(),
                   args.at("bytesB64").get_ref<const std::string&>()));
             }});
}

}  // namespace veyra
