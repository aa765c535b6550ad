#pragma once
// A rename that never replaces a file: POSIX rename() silently overwrites the target, which would
// lose the user's other save when a save is given the name of one that already exists.

#include <filesystem>

namespace tovrik::app {

// Renames `from` to `to` (same file system) unless `to` exists; false when `to` exists or the
// rename fails, and then both files are as they were.
bool renameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

}  // namespace tovrik::app
