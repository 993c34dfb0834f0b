/*
 * Declares the call that fills a command table with sync commands.
 */
#pragma once
#include "lib/commands.hpp"

namespace veyra {
void register_sync_commands(CommandTable& t);
}
