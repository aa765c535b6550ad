#pragma once
// The files the program is given to open (on its command line, or handed over by a second
// start) and what becomes of each, in the running program's terms:
//   a save file (".qbk", or any file that begins with "ADVSAVEG")  -> the save library, as a
//       downloaded save is stored (in its game's group, asking before it replaces a save)
//   a cheat database (".fcd") or an emulator's cheat file           -> the PC cheat database,
//       its cheats merged as copied cheats are (by master code, then by game name)
//   anything else, a multiboot game (".mb")                         -> the console, as a drop
//       on the cartridge pane sends it

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::cheats {
class CheatDatabase;
}
namespace tovrik::platform {
class ListView;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::window {

class MainWindowLogic;

enum class OpenedFileKind { Save, Cheats, Multiboot };

// By the file's first bytes first (a save file of any name), then by its extension (any case).
OpenedFileKind kindOfOpenedFile(const std::filesystem::path& file);

// Adds the games of cheat files to the PC cheat database `pc` (a list with placeholder rows):
// every cheat of a cheat database merged as copied cheats are, and the emulators' cheat files
// added as a drop on the PC pane adds them (after its question; their notes go to `printLine`).
// What is not a cheat file of ours is named in `refused`. True when anything was added.
bool addCheatFilesToPcDatabase(cheats::CheatDatabase& pc, const std::vector<std::filesystem::path>& files,
                               platform::Ui& ui, std::vector<std::string>& refused,
                               const std::function<void(std::string_view)>& printLine = {});

// Opens `files` in the running program as soon as no command runs. `pcPane` is the list that
// shows the PC side (list 1).
void openFiles(MainWindowLogic& logic, platform::Ui& ui, platform::ListView& pcPane,
               const std::vector<std::filesystem::path>& files);

}  // namespace tovrik::window
