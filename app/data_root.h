#pragma once
// Where the user's data lives when no --data-root is given: the per-user data folder of the
// desktop, $XDG_DATA_HOME/Tovrik, or ~/.local/share/Tovrik when XDG_DATA_HOME is unset, empty
// or not an absolute path. Both the program and tovrik-cli use it, so a backup made from one
// folder is listed from any other.

#include <filesystem>
#include <optional>

namespace tovrik::app {

// The per-user data root from the two environment values (null when unset); none when neither
// gives an absolute folder.
std::optional<std::filesystem::path> userDataRoot(const char* xdgDataHome, const char* home);

// userDataRoot of this process's environment.
std::optional<std::filesystem::path> userDataRoot();

// Whether `root` holds no file at all (a missing folder, or only empty folders such as the
// saves, webcache and cheats folders made at start-up).
bool holdsNoFiles(const std::filesystem::path& root);

// Whether `folder` holds a library of the layout the program once kept in its working
// directory: a saves/ folder or cheats/pccheats.fcd.
bool holdsOldLibrary(const std::filesystem::path& folder);

}  // namespace tovrik::app
