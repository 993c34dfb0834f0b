/*
 * Declares the call that adds the vault's commands to a table.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {
void register_vault_commands(CommandTable& table);
}
