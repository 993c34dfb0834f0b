#include "importer/commands.hpp"

namespace veyra {
void register_importer_commands(CommandTable& /*table*/) {}
}
