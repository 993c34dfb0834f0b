#pragma once
// The one folder watch of this process: it follows whichever vault folder is open.
#include <filesystem>
#include <memory>

#include "lib/error.hpp"
#include "sync/watcher.hpp"

namespace veyra::sync {

// The watcher on `dir`, started on first use (or when another folder was watched before); a
// folder that already holds conflict copies starts with them marked as waiting.
[[nodiscard]] Result<std::shared_ptr<FolderWatcher>> watcher_for(const std::filesystem::path& dir);
// The current watcher, if one runs.
std::shared_ptr<FolderWatcher> current_watcher();
void stop_watching();

}  // namespace veyra::sync
