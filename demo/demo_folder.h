#pragma once
// The try-it-out mode's folder: everything a first look at the program needs, made by this
// code and kept below the data root so that what the user does in it is there the next time.
//
//   demo/cartridge/           a virtual cartridge: a game in the console with its save, and a
//                             cheat database in the cartridge's flash
//   demo/saves/, cheats/, webcache/
//                             the demo's own data root: a save library and a PC cheat database
//   demo/server/online.db     the local online database: the demo user, saves of several games
//                             and regions, a cheat list and a firmware newer than the cartridge's
//   demo/server/password      the demo user's password, made at random with the folder
//   demo/settings.ini         the demo's settings (the user's own are never touched)
//   demo/Multiboot demo.mb    a small multiboot game to drop on the window
//
// The folder is built beside its place and renamed into it once complete, so a run that is
// stopped half-way leaves no half-made demo behind.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::demo {

inline constexpr std::string_view kDemoUserName = "demo";

struct DemoFolder {
  std::filesystem::path root;  // <data root>/demo, also the demo's data root

  explicit DemoFolder(const std::filesystem::path& dataRoot) : root(dataRoot / "demo") {}
  std::filesystem::path cartridge() const { return root / "cartridge"; }
  std::filesystem::path settingsFile() const { return root / "settings.ini"; }
  std::filesystem::path serverDatabase() const { return root / "server" / "online.db"; }
  std::filesystem::path serverLog() const { return root / "server" / "server.log"; }
  std::filesystem::path passwordFile() const { return root / "server" / "password"; }
  std::filesystem::path multibootGame() const { return root / "Multiboot demo.mb"; }
};

// Runs one administration command of the online database server against `database` (the
// words after "--db FILE"), with `input` on its stdin; false with `error` when it failed.
using ServerCommand = std::function<bool(const std::filesystem::path& database, const std::vector<std::string>& args,
                                         std::string_view input, std::string& error)>;

// Makes the demo folder when it is missing; false with `error` when it could not be made (then
// nothing is left at its place).
bool makeDemoFolder(const DemoFolder& folder, const ServerCommand& server, std::string& error);

// The demo user's password as kept in the folder; empty when it cannot be read.
std::string demoPassword(const DemoFolder& folder);

// The online database's address from the server's first line, "listening on HOST:PORT"; empty
// for any other line.
std::string serverUrlFromListeningLine(std::string_view line);

}  // namespace tovrik::demo
