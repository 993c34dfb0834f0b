/*
 * Declares the hook that adds the import commands to a command table.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {
void register_importer_commands(CommandTable& table);
}
