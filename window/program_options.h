#pragma once
// The program's command line: Tovrik [--virtual-cartridge DIR] [--data-root DIR]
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
  bool version = false;
  bool help = false;
  // The other words, joined by spaces: what the registration switch scan reads.
  std::string switchWords;
};

// False with `error` for an unknown option or a missing value.
bool parseProgramOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);

inline constexpr const char* kProgramUsage =
    "usage: Tovrik [--virtual-cartridge DIR] [--data-root DIR] [--settings FILE] [--trace-messages] [--version]\n"
    "  --virtual-cartridge DIR  use the virtual cartridge kept in DIR instead of the cable adapter\n"
    "  --data-root DIR          keep saves, the web cache and the PC cheat database below DIR\n"
    "                           (default: the working directory)\n"
    "  --settings FILE          read and write the settings in FILE instead of the user's settings\n"
    "  --trace-messages         write each message box to stderr as it is shown\n"
    "  --version                print the program's version\n";

}  // namespace tovrik::window
