#pragma once
// Navigation policy of the window: the app's own pages stay, chosen links go to the desktop,
// nothing else loads and no second window opens.
#include <webkit2/webkit2.h>

namespace veyra::shell {

void install_navigation_policy(WebKitWebView* view);

}  // namespace veyra::shell
