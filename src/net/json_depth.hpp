#pragma once
// A server's answer that is passed on must be shallow enough to copy and write out.
#include "lib/json.hpp"

namespace veyra::net {

using veyra::json_depth_within;
using veyra::kMaxJsonDepth;

}  // namespace veyra::net
