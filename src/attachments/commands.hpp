/*
 * Declares the function that adds the photo commands to a CommandTable.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {

void register_attachments_commands(CommandTable& t);

}  // namespace veyra
