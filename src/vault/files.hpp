#pragma once
// Every vault file goes through these: durable replace on write, whole-file read.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "lib/error.hpp"

namespace veyra {

// Temp file beside the target (its name never ends in ".vrj"), write, fsync, rename over the
// target, fsync the directory. The file is 0600 whatever the umask. A crash leaves either the
// old or the new content.
[[nodiscard]] Result<void> write_file_atomic(const std::filesystem::path& target,
                                             std::string_view bytes);

[[nodiscard]] Result<std::vector<std::uint8_t>> read_whole_file(const std::filesystem::path& p);

// Creates the directory and missing parents with mode 0700 and sets 0700 on the last one.
[[nodiscard]] Result<void> make_private_dir(const std::filesystem::path& dir);

// True when the path's metadata can be read (stat succeeds).
bool path_exists(const std::filesystem::path& p) noexcept;

}  // namespace veyra
