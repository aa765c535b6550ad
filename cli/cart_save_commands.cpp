// tovrik-cli cart save info: the save information of the inserted game (command 0x7C), three
//   lines "type N (MEMORY)", "title TITLE", "identifier 0xHHHH".
// tovrik-cli cart save backup NAME [--comment TEXT]: backs the save up into the save library
//   under the data root (group: the game's title); prints the path of the stored file. An
//   existing save of that name is kept unless --yes.
// tovrik-cli cart save restore FILE: writes a save file back with verification, after "Are
//   you sure?" (answered by --yes). A 1M FLASH save, which cannot be restored, exits 1.
// Like the program's save commands these send their commands without the connect step, so a
// missing cartridge shows as their own failure messages.

#include <cstdio>
#include <filesystem>
#include <string>

#include "cartridge/save_link_cartridge.h"
#include "cheats/cheat_text_rules.h"
#include "cli/cart_commands.h"
#include "link/cartridge_link.h"
#include "link/save_types.h"
#include "platform/ui.h"
#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::cli {
namespace {

constexpr uint32_t kOneMegabitFlash = 6;

std::string typeText(uint32_t type) {
  const link::SaveType* entry = link::findSaveType(type);
  return std::to_string(type) + " (" + std::string(entry ? entry->memory : "unidentified") + ")";
}

int info(Context& ctx, Arguments& args) {
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui());
    saves::CartridgeSave save;
    if (!cartridge.getSaveInfo(save)) return ctx.fail("tovrik-cli: the cartridge did not answer the save information request");
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", unsigned(save.gameId));
    ctx.out << "type " << typeText(save.saveType) << "\ntitle " << save.title << "\nidentifier " << id << '\n';
    return kExitOk;
  });
}

int backup(Context& ctx, Arguments& args) {
  const std::string comment = args.takeOption("--comment").value_or("");
  const std::string typed = args.take("NAME");
  args.expectEnd();
  // The rules of the Edit Save Game dialog: a clean name of at most 26 characters, never empty,
  // and a comment with CR LF line ends.
  const std::string name = cheats::cleanSaveName(typed);
  const std::string lines = cheats::commentWithCrLf(comment);
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui());
    saves::CartridgeSave save;
    cartridge.getSaveInfo(save);
    if (save.saveType == 0) {
      ctx.ui().messageBox("No savegame detected on cartridge", "Nothing to copy", platform::MessageIcon::Stop,
                          platform::MessageButtons::Ok);
      return kExitFailure;
    }
    const std::filesystem::path root = ctx.dataRoot();
    if (!saves::storeBackup(root, cartridge, ctx.ui(), save.title, name, lines)) return kExitFailure;
    ctx.out << saves::SaveFile::pathOf(root, save.title, name).string() << '\n';
    return kExitOk;
  });
}

int restore(Context& ctx, Arguments& args) {
  const std::filesystem::path file = args.take("FILE");
  args.expectEnd();
  if (ctx.ui().messageBox("Are you sure?", "Copy Savegame", platform::MessageIcon::Stop,
                          platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
    return kExitFailure;
  }
  // Refused before the port is opened: a damaged file never reaches the cartridge.
  saves::LoadedSave save;
  std::string error;
  if (!saves::SaveFile::load(file, save, &error) || !saves::checkRestorable(save, file, &error)) {
    ctx.ui().messageBox(error, "Error", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return kExitFailure;
  }
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui());
    if (!saves::restoreFile(file, cartridge, ctx.ui())) return kExitFailure;
    // The user was told this type cannot be restored: nothing was written.
    return save.fields().saveType == kOneMegabitFlash ? kExitFailure : kExitOk;
  });
}

int runSave(Context& ctx, Arguments& args) {
  const std::string sub = args.take("SUBCOMMAND");
  if (sub == "info") return info(ctx, args);
  if (sub == "backup") return backup(ctx, args);
  if (sub == "restore") return restore(ctx, args);
  throw UsageError("unknown save subcommand '" + sub + "'");
}

const CartSubcommandRegistration kSave("save",
                                       "save info | save backup NAME [--comment TEXT] | save restore FILE",
                                       runSave);

}  // namespace
}  // namespace tovrik::cli
