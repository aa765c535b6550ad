#pragma once
// The program's data folders. The data root is the working directory when the main window
// starts; the folders are named by appending the system's literals ("\saves\", "\webcache\",
// "\cheats\"), whose backslashes are folder separators on POSIX.

#include <filesystem>
#include <string_view>

namespace tovrik::app {

inline constexpr std::string_view kSavesFolder = "\\saves\\";
inline constexpr std::string_view kWebCacheFolder = "\\webcache\\";
inline constexpr std::string_view kCheatsFolder = "\\cheats\\";

// root + a system path literal such as "\cheats\pccheats.fcd", with '\' read as a separator.
std::filesystem::path systemPath(const std::filesystem::path& root, std::string_view literal);

// Creates root/saves, root/webcache and root/cheats, one level each; a folder that exists or
// cannot be made is passed over and the next one is tried.
void createDataFolders(const std::filesystem::path& root);

}  // namespace tovrik::app
