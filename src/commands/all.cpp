/*
 * Gathers the commands of the program's areas into one table: each register function adds its
 * entries to the same object, which callers then share read-only.
 */
#include "attachments/commands.hpp"
#include "capsules/commands.hpp"
#include "echoes/commands.hpp"
#include "importer/commands.hpp"
#include "intelligence/commands.hpp"
#include "keep/commands.hpp"
#include "lib/commands.hpp"
#include "sync/commands.hpp"
#include "vault/commands.hpp"
#include "vault/patterns_cache.hpp"

namespace veyra {

const CommandTable& command_table() {
  // Built on the first call; the language makes other threads wait until it is complete.
  static const CommandTable table = [] {
    CommandTable t;
    register_vault_commands(t);
    register_intelligence_commands(t);
    register_echoes_commands(t);
    register_capsules_commands(t);
    register_importer_commands(t);
    register_keep_commands(t);
    register_sync_commands(t);
    register_patterns_cache_commands(t);
    register_attachments_commands(t);
    return t;
  }();
  return table;
}

}  // namespace veyra
