#pragma once
#include <filesystem>

namespace veyra {
// The home directory joined with "Veyra"; not made absolute, not created.
std::filesystem::path vault_dir();
}
