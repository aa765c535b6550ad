// tovrik-cli saves list [--paths]: the save library under the data root, one line per save,
//   "GROUP<TAB>NAME<TAB>TYPE<TAB>SIZE" (TYPE the save memory, "64K EEPROM"; SIZE its data bytes),
//   groups and files sorted by name; a file that is not a whole save file shows TYPE "damaged"
//   and SIZE its whole length. --paths adds the file's path as a last column.
// tovrik-cli saves export FILE|GROUP/NAME OUT.sav [--swap-eeprom-blocks] [--clock]: the save
//   memory of a save file as a raw file for emulators; --clock appends a clock record of now.
// tovrik-cli saves import IN.sav NAME [--swap-eeprom-blocks]: a raw save as a new save NAME in
//   the inserted game's group; the header comes from a backup exchange with the cartridge.
//   Prints the path of the stored file; an existing save of that name is asked about before the
//   transfer and kept unless --yes.

#include <ctime>
#include <filesystem>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

#include "app/atomic_file.h"
#include "cartridge/save_link_cartridge.h"
#include "cheats/cheat_text_rules.h"
#include "cli/cart_commands.h"
#include "cli/cli.h"
#include "cli/command_tree.h"
#include "cli/library_paths.h"
#include "platform/ui.h"
#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::cli {
namespace {

int runList(Context& ctx, Arguments& args) {
  const bool paths = args.takeFlag("--paths");
  args.expectEnd();
  const std::filesystem::path folder = saves::SaveFile::savesFolder(ctx.dataRoot());
  for (const saves::LibraryGroup& group : saves::scanLibrary(folder)) {
    for (const std::string& file : group.files) {
      const std::filesystem::path path = folder / group.name / file;
      saves::LoadedSave save;
      std::string type = "damaged";
      uint64_t size = 0;
      if (saves::SaveFile::load(path, save)) {
        type = std::string(saves::saveTypeMemory(save.fields().saveType));
        size = save.data.size();
      } else {
        std::error_code ec;
        const auto length = std::filesystem::file_size(path, ec);
        size = ec ? 0 : length;
      }
      ctx.out << group.name << '\t' << saves::displayName(file) << '\t' << type << '\t' << size;
      if (paths) ctx.out << '\t' << path.string();
      ctx.out << '\n';
    }
  }
  return kExitOk;
}

// The clock record of this moment, in the local time a game's clock shows.
std::array<uint8_t, saves::kClockFooterSize> clockFooterOfNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  saves::ClockTime clock;
  clock.year = local.tm_year + 1900;
  clock.month = local.tm_mon + 1;
  clock.day = local.tm_mday;
  clock.weekday = local.tm_wday;
  clock.hour = local.tm_hour;
  clock.minute = local.tm_min;
  clock.second = local.tm_sec;
  return saves::clockFooter(clock, static_cast<int64_t>(now));
}

int runExport(Context& ctx, Arguments& args) {
  const bool swap = args.takeFlag("--swap-eeprom-blocks");
  const bool clock = args.takeFlag("--clock");
  const std::string given = args.take("FILE");
  const std::string out = args.take("OUT.sav");
  args.expectEnd();
  if (!outFileUsable(ctx, out)) return kExitFailure;
  const auto file = saveFileOf(ctx, given);
  if (!file) return kExitFailure;
  saves::LoadedSave save;
  std::string error;
  if (!saves::SaveFile::load(*file, save, &error)) return ctx.fail(error);
  std::vector<uint8_t> raw = saves::exportRaw(save, swap);
  if (clock) {
    const auto footer = clockFooterOfNow();
    raw.insert(raw.end(), footer.begin(), footer.end());
  }
  if (!app::writeFileAtomically(out, raw, &error)) return ctx.fail(error);
  return kExitOk;
}

int runImport(Context& ctx, Arguments& args) {
  const bool swap = args.takeFlag("--swap-eeprom-blocks");
  const std::string in = args.take("IN.sav");
  const std::string name = cheats::cleanSaveName(args.take("NAME"));
  args.expectEnd();
  std::vector<uint8_t> raw;
  std::string error;
  if (!app::readWholeFile(in, raw, &error, saves::kLargestRawSaveBytes)) return ctx.fail(error);
  if (isSaveFile(raw)) {
    return ctx.fail(in + " is not a raw save but a save file (.qbk): restore it with cart save restore, or write its "
                         "memory out with saves export");
  }
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui(), ctx.progress());
    const std::filesystem::path root = ctx.dataRoot();
    // Asked before the transfer: the group is the title the cartridge reports.
    saves::CartridgeSave inserted;
    cartridge.getSaveInfo(inserted);
    bool replace = false;
    std::error_code ec;
    if (!inserted.title.empty() && std::filesystem::exists(saves::SaveFile::pathOf(root, inserted.title, name), ec)) {
      if (ctx.ui().messageBox(saves::kOverwriteQuestion, "Warning", platform::MessageIcon::None,
                              platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
        return kExitFailure;
      }
      replace = true;
    }
    // The header (type, title, identifier, flash chip id) comes from a fresh backup.
    const std::filesystem::path working = saves::SaveFile::workingFile(root);
    std::filesystem::create_directories(working.parent_path(), ec);
    saves::HeaderBytes header;
    if (!cartridge.backupSave(working) || !saves::SaveFile::readHeader(working, header)) {
      ctx.ui().messageBox(saves::kTransferError, "Error", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
      return kExitFailure;
    }
    std::vector<uint8_t> file;
    std::vector<std::string> warnings;
    if (!saves::importRaw(header, raw, swap, file, &error, &warnings)) return ctx.fail(in + ": " + error);
    for (const std::string& warning : warnings) ctx.warn(in + ": " + warning);
    const std::string group = saves::SaveHeader::parse(header).titleText();
    // A title that changed since it was asked about is asked about again.
    const bool same = group == inserted.title;
    if (!saves::SaveFile::write(root, group, name, file, ctx.ui(), replace && same)) return kExitFailure;
    ctx.out << saves::SaveFile::pathOf(root, group, name).string() << '\n';
    return kExitOk;
  });
}

const CommandRegistration kSaves(CommandSpec{
    {"saves"},
    "list|export|import ...",
    "the save library: list, export for emulators, import",
    "The save library under the data root: DATA/saves/GROUP/NAME.qbk, one group per game title.\n"
    "A save is named by its path, or by GROUP/NAME as saves list prints them."});

const CommandRegistration kList(CommandSpec{
    {"saves", "list"},
    "[--paths]",
    "list the save library: GROUP, NAME, TYPE, SIZE a line, tab-separated",
    "Prints one line per save, groups and files sorted by name, tab-separated:\n"
    "  GROUP  NAME  TYPE  SIZE\n"
    "TYPE is the save memory (\"64K EEPROM\"), SIZE its data bytes; a file that is not a whole save\n"
    "file shows TYPE \"damaged\" and SIZE its whole length. --paths adds the file's path as a last\n"
    "column. GROUP/NAME names the save for saves export and cart save restore.\n"
    "Exit status: 0 listed (also an empty or missing library); 2 usage error.",
    {{"--paths", ""}},
    false,
    runList});

const CommandRegistration kExport(CommandSpec{
    {"saves", "export"},
    "FILE|GROUP/NAME OUT.sav [--swap-eeprom-blocks] [--clock]",
    "write a save file's memory as a raw save",
    "Writes the save memory of a save file (a path, or GROUP/NAME as saves list prints them) to\n"
    "OUT.sav as a raw save for emulators, replaced atomically. --swap-eeprom-blocks reverses the\n"
    "bytes of each 8-byte block of an EEPROM save, the order some emulators use. --clock appends\n"
    "the 16-byte real-time clock record emulators read after the save (mGBA's layout), set to the\n"
    "current local time, for a game with a clock moved back to an emulator.\n"
    "Exit status: 0 written; 1 the file is damaged or missing, or OUT.sav not written; 2 usage error.",
    {{"--swap-eeprom-blocks", ""}, {"--clock", ""}},
    false,
    runExport});

const CommandRegistration kImport(CommandSpec{
    {"saves", "import"},
    "IN.sav NAME [--swap-eeprom-blocks]",
    "store a raw save as NAME for the inserted game",
    "Stores the raw save IN.sav (an emulator's file) as the save NAME in the library, for the game in\n"
    "the console: a backup exchange gives the header (type, title, identifier, flash chip), so the\n"
    "cartridge must be there; the data is not written to it. Prints the stored file's path. An\n"
    "emulator's 16-byte clock record at the end is dropped, saying so on stderr. A file shorter than the game's save\n"
    "memory is filled with 0xFF; a file of the next larger save size whose extra bytes are all 0xFF\n"
    "or all 0x00 (emulators write 8 KiB for every EEPROM) is cut to the game's size; both say so on\n"
    "stderr. Anything larger is refused, and so is a save file (.qbk), which cart save restore takes\n"
    "as it is. An existing save of that name is asked about before the transfer and kept unless\n"
    "--yes. --swap-eeprom-blocks reverses the bytes of each 8-byte block of an EEPROM save.\n"
    "Exit status: 0 stored; 1 refused, no save on the cartridge, not transferred, kept, or not\n"
    "written; 2 usage error.",
    {{"--swap-eeprom-blocks", ""}},
    false,
    runImport});

}  // namespace
}  // namespace tovrik::cli
