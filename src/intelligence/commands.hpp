/*
 * Declares the function that adds the intelligence commands to a CommandTable.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {
void register_intelligence_commands(CommandTable& table);
}
