#pragma once
// The local synchronizer's REST API, asked only when the user gave its address and key: is it
// running, does it share the vault folder, is that folder in step.
#include <filesystem>
#include <string>
#include <string_view>

#include "lib/error.hpp"
#include "lib/json.hpp"

namespace veyra::sync {

// "http://127.0.0.1:8384" from "127.0.0.1:8384" and the like. Only this machine is asked: a
// host other than a loopback one is refused (Args text).
[[nodiscard]] Result<std::string> normalize_rest_address(std::string_view address);

// {"running": bool, "reason"?: text, "device"?: short id, "folder": {"id", "label", "state",
// "need_files", "devices", "connected"} or null}. A refused key or an unreachable address
// answers running false with its reason; it is not an error.
Json rest_status(const std::string& address, std::string_view api_key,
                 const std::filesystem::path& vault);

}  // namespace veyra::sync
