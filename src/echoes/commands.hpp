/*
 * Declares the hook that adds the echo commands to a command table.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {
void register_echoes_commands(CommandTable& table);
}
