#pragma once
// Serves the embedded interface on the app scheme, from memory, with the security policy, and
// the bridge's long answers to the page that asked for them.
#include <webkit2/webkit2.h>

namespace veyra::shell {

class Bridge;

void register_app_scheme(WebKitWebContext* context, Bridge& bridge);

}  // namespace veyra::shell
