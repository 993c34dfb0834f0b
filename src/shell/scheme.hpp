#pragma once
// Serves the embedded interface on the app scheme, from memory, with the security policy.
#include <webkit2/webkit2.h>

namespace veyra::shell {

void register_app_scheme(WebKitWebContext* context);

}  // namespace veyra::shell
