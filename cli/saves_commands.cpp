// tovrik-cli saves list: the save library under the data root, one line per save,
//   "GROUP<TAB>NAME<TAB>TYPE<TAB>SIZE" (TYPE the save memory, "64K EEPROM"; SIZE its data bytes),
//   groups and files sorted by name; a file that is not a whole save file shows TYPE "damaged"
//   and SIZE its whole length.
// tovrik-cli saves export FILE OUT.sav [--swap-eeprom-blocks]: the save memory of a save file as
//   a raw file for emulators.
// tovrik-cli saves import IN.sav NAME [--swap-eeprom-blocks]: a raw save as a new save NAME in
//   the inserted game's group; the header comes from a backup exchange with the cartridge.
//   Prints the path of the stored file; an existing save of that name is kept unless --yes.

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/atomic_file.h"
#include "cartridge/save_link_cartridge.h"
#include "cheats/cheat_text_rules.h"
#include "cli/cart_commands.h"
#include "cli/cli.h"
#include "platform/ui.h"
#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::cli {
namespace {

int runList(Context& ctx, Arguments& args) {
  args.expectEnd();
  const std::filesystem::path folder = saves::SaveFile::savesFolder(ctx.dataRoot());
  for (const saves::LibraryGroup& group : saves::scanLibrary(folder)) {
    for (const std::string& file : group.files) {
      saves::LoadedSave save;
      std::string type = "damaged";
      uint64_t size = 0;
      if (saves::SaveFile::load(folder / group.name / file, save)) {
        type = std::string(saves::saveTypeMemory(save.fields().saveType));
        size = save.data.size();
      } else {
        std::error_code ec;
        const auto length = std::filesystem::file_size(folder / group.name / file, ec);
        size = ec ? 0 : length;
      }
      ctx.out << group.name << '\t' << saves::displayName(file) << '\t' << type << '\t' << size << '\n';
    }
  }
  return kExitOk;
}

int runExport(Context& ctx, Arguments& args) {
  const bool swap = args.takeFlag("--swap-eeprom-blocks");
  const std::string file = args.take("FILE");
  const std::string out = args.take("OUT.sav");
  args.expectEnd();
  saves::LoadedSave save;
  std::string error;
  if (!saves::SaveFile::load(file, save, &error)) return ctx.fail(error);
  const std::vector<uint8_t> raw = saves::exportRaw(save, swap);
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
  if (!app::readWholeFile(in, raw, &error)) return ctx.fail(error);
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui());
    const std::filesystem::path root = ctx.dataRoot();
    // The header (type, title, identifier, flash chip id) comes from a fresh backup.
    const std::filesystem::path working = saves::SaveFile::workingFile(root);
    std::error_code ec;
    std::filesystem::create_directories(working.parent_path(), ec);
    saves::HeaderBytes header;
    if (!cartridge.backupSave(working) || !saves::SaveFile::readHeader(working, header)) {
      ctx.ui().messageBox(saves::kTransferError, "Error", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
      return kExitFailure;
    }
    std::vector<uint8_t> file;
    if (!saves::importRaw(header, raw, swap, file, &error)) return ctx.fail(in + ": " + error);
    const std::string group = saves::SaveHeader::parse(header).titleText();
    if (!saves::SaveFile::write(root, group, name, file, ctx.ui())) return kExitFailure;
    ctx.out << saves::SaveFile::pathOf(root, group, name).string() << '\n';
    return kExitOk;
  });
}

int runSaves(Context& ctx, Arguments& args) {
  const std::string sub = args.take("SUBCOMMAND");
  if (sub == "list") return runList(ctx, args);
  if (sub == "export") return runExport(ctx, args);
  if (sub == "import") return runImport(ctx, args);
  throw UsageError("unknown subcommand '" + sub + "'");
}

const CommandRegistration registration{Command{
    "saves",
    "saves list                     list the save library: GROUP, NAME, TYPE, SIZE a line, tab-separated\n"
    "  saves export FILE OUT.sav [--swap-eeprom-blocks]  write a save file's memory as a raw save\n"
    "  saves import IN.sav NAME [--swap-eeprom-blocks]   store a raw save as NAME for the inserted game",
    runSaves,
}};

}  // namespace
}  // namespace tovrik::cli
