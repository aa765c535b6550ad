#pragma once
// How the save library's rows read to the user. The folders and files keep their cleaned names
// ("MOSS_KNIGHT", "My_backup.qbk") and every command works on those; the list shows the game's
// title as its saves' headers hold it and the save's name as it was typed, and a save's details
// panel its date, size, save type and comment.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "saves/save_file.h"

namespace tovrik::saves {

// The group row's text: the title in its saves' headers when it is the title the folder was named
// after (the folder is the cleaned title), otherwise the folder's name with the cleaner's '_'
// read as the spaces they stand for ("My_backup" shows "My backup").
std::string groupDisplayName(std::string_view folderName, std::string_view headerTitle);
// The save row's text: the file name without ".qbk", '_' read as a space.
std::string saveDisplayName(std::string_view fileName);

// A comment's lines: split at each CR LF pair, both bytes dropped. An empty comment is one
// empty line, as the comment area holds one text whatever it says.
std::vector<std::string> commentLines(std::string_view comment);

// The details panel's lines for a save: "Date: 2026-12-17 17:44" (the file's time, local),
// "Size: 32768 bytes", "Type: 256K SRAM", then the comment's lines.
std::vector<std::string> saveDetailLines(const HeaderBytes& header, std::time_t written);

}  // namespace tovrik::saves
