/*
 * Builds the try-it-out folder in a working folder beside its final place, named after the process
 * id, and renames it into place only once makeContent has written everything. makeContent works in
 * a fixed order: the virtual cartridge, the data folders with the PC cheat database, the library
 * saves, the multiboot game, and last the server's database. The database is filled through
 * ServerCommand calls that read files written to a temporary seed folder. Each path comes from
 * DemoFolder and is moved onto the working folder with lexically_relative, so the layout built
 * matches the final one. Saves and cheats come from the fixed tables below, so every build holds
 * the same content apart from the password.
 */
#include "demo/demo_folder.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <fstream>
#include <random>
#include <system_error>

#include "app/atomic_file.h"
#include "app/data_folders.h"
#include "cheats/cheat_files.h"
#include "cheats/cheat_image.h"
#include "saves/save_file.h"
#include "sim/cartridge_state.h"

namespace tovrik::demo {
namespace {

namespace fs = std::filesystem;
using cheats::CheatImageCheat;
using cheats::CheatImageCode;
using cheats::CheatImageGame;

// A working folder is this prefix followed by a process id, e.g. "demo.making-4217";
// removeAbandoned parses the id back out of the name.
constexpr std::string_view kMakingPrefix = "demo.making-";
// Appended to the HOST:PORT of the server's listening line to make the address the settings name.
constexpr std::string_view kServerPath = "/zentor/zentorServ.asp";

// The games of the demo, all made up. The first is the one in the console.
struct DemoGame {
  std::string_view title;  // as the cartridge reports it, at most 12 bytes
  uint16_t id;
  uint32_t saveType;
};
// The save type goes to saves::saveTypeDataSize to get the size of the save memory; DemoSave::game
// holds an index into this table, and makeCartridge takes entry 0.
constexpr std::array<DemoGame, 4> kGames{{
    {"STAR DRIFTER", 0x5344, 4},  // 64K EEPROM
    {"MOSS KNIGHT", 0x4D4B, 2},   // 32K SRAM
    {"TIDE RACER", 0x5452, 3},    // 4K EEPROM
    {"PIXEL FARM", 0x5046, 1},    // 64K SRAM
}};

struct DemoSave {
  size_t game;  // into kGames
  std::string_view name;
  std::string_view comment;
  std::string_view region;  // on the server only
  std::string_view date;
  // Seeds the memory generator; every save here has its own seed, and the cartridge's save uses 1,
  // so no two saves hold the same bytes.
  uint8_t seed;
};
// Written into the save library under their game's title and their name; region and date stay
// empty because these saves never go to the server.
constexpr std::array<DemoSave, 2> kLibrarySaves{{
    {0, "Sector 2 start", "Two ships, 1,200 credits", "", "", 11},
    {1, "Before the tower", "All herbs found", "", "", 12},
}};
// Each is written to the seed folder and handed to the server's add-save together with its name,
// comment, region and date.
constexpr std::array<DemoSave, 6> kServerSaves{{
    {0, "Every ship unlocked", "All twelve ships in the hangar", "us", "2024-05-02", 21},
    {0, "Final sector", "Right before the last jump", "uk", "2024-06-11", 22},
    {1, "Chapter 5", "The moss gate is open", "jap", "2024-03-19", 23},
    {2, "Every cup gold", "Gold in all eight cups", "us", "2024-02-07", 24},
    {2, "Night tracks", "The night tracks unlocked", "uk", "2024-04-28", 25},
    {3, "Year three", "Barn, mill and orchard built", "uk", "2024-01-15", 26},
}};
constexpr std::string_view kCheatListDate = "2024-06-20";
constexpr std::string_view kFirmwareDate = "2024-06-21";

// Builds one cheat from its name and its list of address/value codes.
CheatImageCheat cheat(std::string_view name, std::initializer_list<CheatImageCode> codes) {
  return CheatImageCheat{std::string(name), std::vector<CheatImageCode>(codes)};
}

// The cheat database in the cartridge's flash: the game in the console and one more.
std::vector<CheatImageGame> cartridgeCheats() {
  return {
      {"Star Drifter", {cheat("Infinite shields", {{0x02001A40, 0x0064}}), cheat("Max credits", {{0x02001A44, 0x270F}})}},
      {"Tide Racer", {cheat("Always first", {{0x03000120, 0x0001}})}},
  };
}

// The PC cheat database: several games, a cheat with more than one code among them.
std::vector<CheatImageGame> pcCheats() {
  return {
      {"Moss Knight",
       {cheat("Infinite health", {{0x02003300, 0x00FF}}), cheat("All herbs", {{0x02003310, 0xFFFF}, {0x02003312, 0x00FF}})}},
      {"Pixel Farm", {cheat("Max gold", {{0x02004000, 0x967F}, {0x02004002, 0x0098}}), cheat("Fast growth", {{0x02004010, 0x0001}})}},
      {"Star Drifter",
       {cheat("Infinite shields", {{0x02001A40, 0x0064}}), cheat("Max credits", {{0x02001A44, 0x270F}}),
        cheat("Every ship", {{0x02001B00, 0x0FFF}})}},
      {"Tide Racer", {cheat("Always first", {{0x03000120, 0x0001}}), cheat("Night tracks", {{0x03000130, 0x00FF}})}},
  };
}

// The online cheat list: the PC's games and a few more.
std::vector<CheatImageGame> webCheats() {
  // Starts from the PC list, so every PC game and cheat is also online, then adds three games the
  // PC list lacks.
  std::vector<CheatImageGame> games = pcCheats();
  games.push_back({"Cloud Courier", {cheat("Infinite fuel", {{0x02002200, 0x00C8}})}});
  games.push_back({"Lantern Keep", {cheat("Every key", {{0x02005000, 0x00FF}}), cheat("Walk through walls", {{0x02005004, 0x0001}})}});
  games.push_back({"Quartz Miner", {cheat("Max ore", {{0x02006000, 0x03E7}})}});
  // Sorted by name, the added games fall between the PC's: Cloud Courier, Lantern Keep, Moss
  // Knight, Pixel Farm, Quartz Miner, Star Drifter, Tide Racer.
  std::sort(games.begin(), games.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return games;
}

// Save memory that looks like a game's: a marker, then bytes from a small generator.
std::vector<uint8_t> saveMemory(const DemoGame& game, uint8_t seed) {
  // The size follows the save type; bytes that are not generated stay 0xFF.
  std::vector<uint8_t> data(saves::saveTypeDataSize(game.saveType), 0xFF);
  uint32_t state = 0x9E3779B9u ^ seed;
  // Only the first 0x180 bytes get generated values, or the whole memory when it is smaller than
  // that.
  const size_t used = std::min<size_t>(data.size(), 0x180);
  for (size_t i = 0; i < used; ++i) {
    // A linear congruential step that keeps the top byte of the state, so the same seed always
    // gives the same bytes.
    state = state * 1664525u + 1013904223u;
    data[i] = static_cast<uint8_t>(state >> 24);
  }
  // The title then overwrites the start, so the memory opens with the game's name.
  std::copy(game.title.begin(), game.title.end(), data.begin());
  return data;
}

// Turns a demo save into the bytes of a save file, with the header taken from the game and the
// comment taken from the save.
bool saveFileOf(const DemoGame& game, const DemoSave& save, std::vector<uint8_t>& file, std::string& error) {
  saves::SaveHeader header;
  header.gameId = game.id;
  header.setTitle(game.title);
  header.saveType = game.saveType;
  header.dataLength = saves::saveTypeDataSize(game.saveType);
  // importRaw writes the header and then the memory into `file`; the comment is set afterwards on
  // a copy of the header bytes taken from the front of `file`, which is then copied back.
  if (!saves::importRaw(header.bytes(), saveMemory(game, save.seed), false, file, &error)) return false;
  saves::HeaderBytes bytes;
  std::copy_n(file.begin(), bytes.size(), bytes.begin());
  saves::setHeaderComment(bytes, save.comment);
  std::copy(bytes.begin(), bytes.end(), file.begin());
  return true;
}

// A small multiboot program: a cartridge-style header (without the console's logo, which the
// virtual cartridge does not check) and an endless loop.
std::vector<uint8_t> multibootGame() {
  // 1024 zero bytes; every field below sits at a fixed offset in the header.
  std::vector<uint8_t> game(1024, 0);
  // Stores a 32-bit value in little-endian order, e.g. 0xEA00002E as the bytes 2E 00 00 EA.
  auto putLong = [&](size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) game[at + i] = static_cast<uint8_t>(value >> (8 * i));
  };
  putLong(0x00, 0xEA00002E);  // branch to the entry at 0xC0
  const std::string_view title = "TOVRIK DEMO";
  std::copy(title.begin(), title.end(), game.begin() + 0xA0);
  const std::string_view code = "TDMO01";
  std::copy(code.begin(), code.end(), game.begin() + 0xAC);
  game[0xB2] = 0x96;
  uint8_t check = 0;
  // The check byte: the bytes from 0xA0 to 0xBC are subtracted from zero modulo 256, and 0x19 is
  // subtracted from the result, which is stored at 0xBD. The title, the code and 0xB2 must
  // therefore be written before this loop.
  for (size_t i = 0xA0; i < 0xBD; ++i) check = static_cast<uint8_t>(check - game[i]);
  game[0xBD] = static_cast<uint8_t>(check - 0x19);
  putLong(0xC0, 0xEAFFFFFE);  // b . : the game waits for ever
  return game;
}

std::string randomPassword() {
  // The alphabet has 32 characters and leaves out l, o, 0 and 1. Since 32 divides the range of
  // random_device's result, the modulo picks each character evenly, and 16 picks give 80 bits.
  constexpr std::string_view kLetters = "abcdefghijkmnpqrstuvwxyz23456789";
  std::random_device source;
  std::string password;
  for (int i = 0; i < 16; ++i) password += kLetters[source() % kLetters.size()];
  return password;
}

// The parent folders are made first and their error is ignored, since the write reports any
// failure. The reason from writeFileAtomically is kept when it gave one; otherwise the message
// names the path.
bool write(const fs::path& path, std::span<const uint8_t> bytes, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (app::writeFileAtomically(path, bytes, &error)) return true;
  if (error.empty()) error = "cannot write " + path.string();
  return false;
}

bool writeImage(const fs::path& path, const std::vector<CheatImageGame>& games, cheats::CountWidth width,
                std::string& error) {
  std::vector<uint8_t> image;
  // CheatImage::build fills `error` itself when it fails.
  if (!cheats::CheatImage::build(games, width, image, &error)) return false;
  return write(path, image, error);
}

// The virtual cartridge starts from the default state, with kGames[0] in the console and its save
// memory generated from seed 1.
bool makeCartridge(const fs::path& folder, std::string& error) {
  sim::CartridgeState state = sim::CartridgeState::makeDefault();
  const DemoGame& game = kGames[0];
  state.game.title = std::string(game.title);
  state.game.id = game.id;
  state.game.saveType = static_cast<uint8_t>(game.saveType);
  state.game.saveData = saveMemory(game, 1);
  std::vector<uint8_t> image;
  if (!cheats::CheatImage::build(cartridgeCheats(), cheats::CountWidth::OneByte, image, &error)) return false;
  // The flash vector starts at the ROM base, so the cheat area's offset in it is the area's
  // address minus kRomBase.
  std::copy(image.begin(), image.end(), state.flash.begin() + (sim::kDefaultCheatAreaStart - sim::kRomBase));
  std::error_code ec;
  fs::create_directories(folder, ec);
  return sim::storeCartridgeFolder(folder, state, error);
}

// The cartridge's firmware with a higher first version field: an update the demo can install.
std::vector<uint8_t> newerFirmware() {
  std::vector<uint8_t> image = sim::CartridgeState::makeDefault().flash;
  // The info block's offset inside the flash image, found the same way as the cheat area's.
  const uint32_t info = sim::kDefaultInfoBlock - sim::kRomBase;
  // Byte 0x4E of the info block is set to 2, the higher version that makes this image newer than
  // the cartridge's.
  image[info + 0x4E] = 2;
  const std::string_view name = "Virtual cartridge firmware 2";
  // The name is written over the start of the info block.
  std::copy(name.begin(), name.end(), image.begin() + info);
  return image;
}

bool makeServer(const fs::path& root, const DemoFolder& final, const ServerCommand& server, std::string& error) {
  // The final database path moved onto the folder being built, i.e. <root>/server/online.db.
  const fs::path database = root / final.serverDatabase().lexically_relative(final.root);
  const fs::path seed = root / "server" / "seed";
  const std::string password = randomPassword();
  std::error_code ec;
  // The server's folder keeps the password and the database to the user alone.
  fs::create_directories(database.parent_path(), ec);
  // The permissions are set to the owner's alone only when the folder was made; either failure
  // ends the build.
  if (!ec) fs::permissions(database.parent_path(), fs::perms::owner_all, ec);
  if (ec) {
    error = "cannot make " + database.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The password reaches add-user on its stdin, ended by a newline, rather than among the
  // arguments.
  if (!server(database, {"add-user", std::string(kDemoUserName)}, password + "\n", error)) return false;
  for (size_t i = 0; i < kServerSaves.size(); ++i) {
    const DemoSave& save = kServerSaves[i];
    std::vector<uint8_t> file;
    // Each save file is named by its index, e.g. save-3.qbk for the fourth save.
    const fs::path path = seed / ("save-" + std::to_string(i) + ".qbk");
    if (!saveFileOf(kGames[save.game], save, file, error) || !write(path, file, error)) return false;
    if (!server(database,
                {"add-save", path.string(), "--name", std::string(save.name), "--description", std::string(save.comment),
                 "--region", std::string(save.region), "--date", std::string(save.date)},
                {}, error)) {
      return false;
    }
  }
  const fs::path cheatList = seed / "webcheats.fcd";
  const fs::path firmware = seed / "firmware.bin";
  // The cheat list and the firmware go the same way as the saves: each is written to the seed
  // folder and then handed to the server with its date. The chain stops at the first failure.
  if (!writeImage(cheatList, webCheats(), cheats::CountWidth::TwoBytes, error) ||
      !server(database, {"set-cheats", cheatList.string(), std::string(kCheatListDate)}, {}, error) ||
      !write(firmware, newerFirmware(), error) ||
      !server(database, {"set-firmware", firmware.string(), std::string(kFirmwareDate)}, {}, error)) {
    return false;
  }
  // The seed files are not needed once the server has taken them; the error of removing them is
  // not checked.
  fs::remove_all(seed, ec);
  const std::vector<uint8_t> kept(password.begin(), password.end());
  // The password is written last, so a password file that exists means every server command
  // succeeded.
  return write(root / final.passwordFile().lexically_relative(final.root), kept, error);
}

bool makeContent(const fs::path& root, const DemoFolder& final, const ServerCommand& server, std::string& error) {
  // Each step returns at the first failure and leaves the working folder for makeDemoFolder to
  // remove.
  if (!makeCartridge(root / final.cartridge().lexically_relative(final.root), error)) return false;
  app::createDataFolders(root);
  if (!writeImage(app::systemPath(root, cheats::kPcDatabaseFile), pcCheats(), cheats::CountWidth::TwoBytes, error)) {
    return false;
  }
  for (const DemoSave& save : kLibrarySaves) {
    const DemoGame& game = kGames[save.game];
    std::vector<uint8_t> file;
    if (!saveFileOf(game, save, file, error) ||
        !write(saves::SaveFile::pathOf(root, game.title, save.name), file, error)) {
      return false;
    }
  }
  // Only the file name is taken, because the game sits directly in the demo's root.
  if (!write(root / final.multibootGame().filename(), multibootGame(), error)) return false;
  return makeServer(root, final, server, error);
}

// Folders of demos whose making was stopped, by a process that is gone.
void removeAbandoned(const fs::path& parent) {
  std::error_code ec;
  // An error while reading the folder ends the scan quietly.
  for (fs::directory_iterator it(parent, ec), last; !ec && it != last; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kMakingPrefix)) continue;
    int pid = 0;
    const char* digits = name.data() + kMakingPrefix.size();
    const auto [end, parsed] = std::from_chars(digits, name.data() + name.size(), pid);
    // Names whose rest is not a whole positive number, e.g. "demo.making-12x", are left alone.
    if (parsed != std::errc() || end != name.data() + name.size() || pid <= 0) continue;
    // kill with signal 0 only tests whether the process exists. The folder is removed only when
    // kill fails with ESRCH, so a live process, or one owned by another user (EPERM), keeps its
    // folder.
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);
  }
}

}  // namespace

bool makeDemoFolder(const DemoFolder& folder, const ServerCommand& server, std::string& error) {
  std::error_code ec;
  // An existing folder counts as made; its content is not looked at.
  if (fs::is_directory(folder.root, ec)) return true;
  const fs::path parent = folder.root.parent_path();
  fs::create_directories(parent, ec);
  // Old working folders of processes that are gone are cleared before a new one is made.
  removeAbandoned(parent);
  const fs::path making = parent / (std::string(kMakingPrefix) + std::to_string(::getpid()));
  // A leftover from an earlier process with the same id is cleared so that create_directory can
  // succeed.
  fs::remove_all(making, ec);
  if (!fs::create_directory(making, ec)) {
    error = "cannot make " + making.string() + ": " + ec.message();
    return false;
  }
  const bool made = makeContent(making, folder, server, error);
  // The rename is the only step that puts anything at the final place.
  if (made) fs::rename(making, folder.root, ec);
  std::error_code ignored;
  // On any failure the working folder is removed, so nothing half-made is left.
  if (!made || ec) fs::remove_all(making, ignored);
  if (made && ec) {
    // Another start of the demo may have finished first; its folder is as good as ours.
    if (fs::is_directory(folder.root, ignored)) return true;
    error = "cannot make " + folder.root.string() + ": " + ec.message();
    return false;
  }
  return made;
}

std::string demoPassword(const DemoFolder& folder) {
  std::vector<uint8_t> bytes;
  // Any read failure gives an empty password.
  if (!app::readWholeFile(folder.passwordFile(), bytes, nullptr, 256)) return {};
  // Trailing CR and LF are dropped, so "abc\r\n" reads as "abc".
  std::string password(bytes.begin(), bytes.end());
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  return password;
}

std::string serverUrlFromListeningLine(std::string_view line) {
  constexpr std::string_view kPrefix = "listening on ";
  if (!line.starts_with(kPrefix)) return {};
  const std::string_view address = line.substr(kPrefix.size());
  if (address.empty() || address.find_first_of(" /\t") != std::string_view::npos ||
      address.find(':') == std::string_view::npos) {
    return {};
  }
  std::string url = "http://";
  url += address;
  url += kServerPath;
  return url;
}

}  // namespace tovrik::demo
