#include "echoes/commands.hpp"

namespace veyra {
void register_echoes_commands(CommandTable& /*table*/) {}
}
