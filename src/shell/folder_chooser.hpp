#pragma once
// The native folder chooser the export asks for. Under automation a test names the folder in
// VEYRA_TEST_CHOOSE_FOLDER instead: WebDriver cannot reach a native dialog.
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace veyra::shell {

inline constexpr const char* kTestFolderVariable = "VEYRA_TEST_CHOOSE_FOLDER";

// Shows the chooser over the view's window; `done` gets the folder, or nothing when the user
// cancels. Called on the main thread; `done` runs there too.
void choose_folder(WebKitWebView* view, std::function<void(std::optional<std::string>)> done);

}  // namespace veyra::shell
