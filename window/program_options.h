#pragma once
// The program's command line: Tovrik [--demo] [--virtual-cartridge DIR] [--data-root DIR]
// [--settings FILE] [--trace-messages] [--version] [--help], options also as --name=value,
// plus the component registration switches ("-RegServer", "/UnregServer"). Only the words that
// are no option and no option's value reach the registration switch scan, so a folder named
// ".../RegServer" never registers anything.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tovrik::window {

struct ProgramOptions {
  std::optional<std::filesystem::path> virtualCartridge;
  std::optional<std::filesystem::path> dataRoot;
  std::optional<std::filesystem::path> settingsFile;
  bool traceMessages = false;
  bool demo = false;  // the try-it-out mode: its own virtual cartridge, data, settings and server
  bool version = false;
  bool help = false;
  // The other words, joined by spaces: what the registration switch scan reads.
  std::string switchWords;
};

// False with `error` for an unknown option, a missing value, or --demo with a cartridge or
// settings of the user's.
bool parseProgramOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);

inline constexpr const char* kProgramUsage =
    "usage: Tovrik [--demo] [--virtual-cartridge DIR] [--data-root DIR] [--settings FILE] [--trace-messages] [--version]\n"
    "  --demo                   try it out without a cartridge or an account: a virtual cartridge, a\n"
    "                           save library, a PC cheat database and a local online database of\n"
    "                           their own, kept in the folder demo below the data root\n"
    "  --virtual-cartridge DIR  use the virtual cartridge kept in DIR instead of the cable adapter\n"
    "  --data-root DIR          keep saves, the web cache and the PC cheat database below DIR\n"
    "                           (default: $XDG_DATA_HOME/Tovrik, or ~/.local/share/Tovrik)\n"
    "  --settings FILE          read and write the settings in FILE instead of the user's settings\n"
    "  --trace-messages         write each message box to stderr as it is shown\n"
    "  --version                print the program's version\n";

}  // namespace tovrik::window
