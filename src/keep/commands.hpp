#pragma once
#include "lib/commands.hpp"

namespace veyra {
// Export, backups and the progress of the long tasks.
void register_keep_commands(CommandTable& table);
}  // namespace veyra
