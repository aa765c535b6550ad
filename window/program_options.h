#pragma once
// The program's command line: Tovrik [OPTIONS] [FILE...], read by CLI11 as tovrik-cli reads its
// own: options in both forms ("--data-root DIR", "--data-root=DIR"), "--" before a file whose
// name begins with '-'. The component registration switches ("-RegServer", "/UnregServer", in
// any case) are words of their own; Qt's own options ("-platform xcb", "-style=fusion") are left
// for Qt. A folder named ".../RegServer" is an option's value or a file, never a switch.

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
  // The files to open in the program (save files, cheat files, multiboot games), as given.
  std::vector<std::filesystem::path> files;
  // The registration switches given, joined by spaces: what the registration switch scan reads.
  std::string switchWords;
};

// False with `error` for an unknown option, a missing value, or --demo with a cartridge or
// settings of the user's. -h and --help set `help` and stop the reading there.
bool parseProgramOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error);

inline constexpr const char* kProgramUsage =
    "Usage: Tovrik [OPTIONS] [FILE...]\n"
    "Opens each FILE in the program: a save file (.qbk) goes into the save library, a cheat database\n"
    "(.fcd) into the PC cheat database, a multiboot game (.mb) to the console. While the program runs,\n"
    "a second Tovrik hands its files to it and ends.\n"
    "\n"
    "Options (--name=VALUE works as well as --name VALUE):\n"
    "  --demo                   try it out without a cartridge or an account: a virtual cartridge, a\n"
    "                           save library, a PC cheat database and a local online database of\n"
    "                           their own, kept in the folder demo below the data root\n"
    "  --virtual-cartridge DIR  use the virtual cartridge kept in DIR instead of the cable adapter\n"
    "  --data-root DIR          keep saves, the web cache and the PC cheat database below DIR\n"
    "                           (default: $XDG_DATA_HOME/Tovrik, or ~/.local/share/Tovrik)\n"
    "  --settings FILE          read and write the settings in FILE instead of the user's settings\n"
    "  --trace-messages         write each message box to stderr as it is shown\n"
    "  --version                print the program's version and end\n"
    "  -h, --help               print this page and end\n"
    "  -RegServer, -UnregServer write or remove the online component's registration and end\n"
    "\n"
    "Exit status: 0 ended normally, or the files were handed to the running program; 1 a failure;\n"
    "2 a usage error.\n";

}  // namespace tovrik::window
