/*
 * Declares the hook through which the capsule commands join the shared command table.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {
void register_capsules_commands(CommandTable& table);
}
