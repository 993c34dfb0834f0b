#pragma once
// The native choosers: a folder (export, moving the vault), a file (a photo, a backup). Under
// automation a test names the folder in VEYRA_TEST_CHOOSE_FOLDER instead: WebDriver cannot reach a
// native dialog.
#include <functional>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>

namespace veyra::shell {

inline constexpr const char* kTestFolderVariable = "VEYRA_TEST_CHOOSE_FOLDER";
inline constexpr const char* kTestFileVariable = "VEYRA_TEST_CHOOSE_FILE";

// Shows the chooser over the view's window; `done` gets the folder, or nothing when the user
// cancels. Called on the main thread; `done` runs there too.
void choose_folder(WebKitWebView* view, std::function<void(std::optional<std::string>)> done);

// What a file is chosen for: the chooser's title and which files it shows.
enum class FileKind { Any, Photo, Backup };

// The native chooser for one file to open (a photo, a backup archive). Under automation the file
// named in VEYRA_TEST_CHOOSE_FILE is the answer.
void choose_file(WebKitWebView* view, FileKind kind,
                 std::function<void(std::optional<std::string>)> done);

}  // namespace veyra::shell
