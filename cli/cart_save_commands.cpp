// tovrik-cli cart save info [--chip]: the save information of the inserted game (command 0x7C),
//   three lines "type N (MEMORY)", "title TITLE", "identifier 0xHHHH"; with --chip a fourth for a
//   flash save, "flash chip 0xHHHH (CHIP)", from a backup exchange (0x7C gives no chip id).
// tovrik-cli cart save backup NAME [--comment TEXT]: backs the save up into the save library
//   under the data root (group: the game's title); prints the path of the stored file. An
//   existing save of that name is asked about before the transfer and kept unless --yes.
// tovrik-cli cart save restore FILE|GROUP/NAME: writes a save file back with verification. The
//   file is checked first, then "Are you sure?" (answered by --yes); the save on the cartridge
//   is kept in the library before it is replaced. A 1M FLASH save, which cannot be restored,
//   exits 1.
// Like the program's save commands these send their commands without the connect step, so a
// missing cartridge shows as their own failure messages.

#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>

#include "app/atomic_file.h"
#include "cartridge/progress_display.h"
#include "cartridge/save_backup.h"
#include "cartridge/save_link_cartridge.h"
#include "cheats/cheat_text_rules.h"
#include "cli/cart_commands.h"
#include "cli/library_paths.h"
#include "link/cartridge_link.h"
#include "link/save_types.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::cli {

std::string saveTypesHelp() {
  std::string text = "Save types, as the cartridge reports them and sim insert-game --save-type takes them:\n";
  for (const link::SaveType& type : link::kSaveTypes) {
    std::string line = "  " + std::to_string(type.type) + "  " + std::string(type.memory);
    if (type.dataSize) line += std::string(16 - type.memory.size(), ' ') + std::to_string(type.dataSize) + " bytes";
    text += line + "\n";
  }
  text +=
      "Any other value up to 255 is accepted: the cartridge then reports an unidentified type,\n"
      "whose save can be neither backed up nor restored. A 1M FLASH save (type 6) can be backed up\n"
      "but not restored. Flash saves on these chips cannot be backed up (the save is read whole, then\n"
      "refused with \"Sorry!\"):";
  for (const cartridge::FlashChip& chip : cartridge::kFlashChips) {
    if (!chip.backupStored) text += link::formatText(" 0x%04X ", chip.id) + std::string(chip.chip) + ";";
  }
  text.back() = '.';
  return text + "\ncart save info --chip names the chip of a flash save.\n";
}

namespace {

constexpr uint32_t kOneMegabitFlash = 6;

std::string typeText(uint32_t type) {
  const link::SaveType* entry = link::findSaveType(type);
  return std::to_string(type) + " (" + std::string(entry ? entry->memory : "unidentified") + ")";
}

bool isFlashType(uint32_t type) { return type == 5 || type == kOneMegabitFlash; }

int info(Context& ctx, Arguments& args) {
  const bool chip = args.takeFlag("--chip");
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui());
    saves::CartridgeSave save;
    if (!cartridge.getSaveInfo(save)) return ctx.fail("tovrik-cli: the cartridge did not answer the save information request");
    std::string chipLine;
    if (chip && isFlashType(save.saveType)) {
      cartridge::SaveIdentity identity;
      bool read = false;
      {
        cartridge::ProgressFrame frame(connection.link().meter, ctx.progress(), "Reading the flash chip id");
        read = cartridge::GBA_ReadSaveIdentity(connection.gba(), identity);
      }
      if (!read) return ctx.fail("cart save info: the flash chip id could not be read");
      const cartridge::FlashChip* known = cartridge::findFlashChip(identity.chipId);
      chipLine = link::formatText("flash chip 0x%04X (", unsigned(identity.chipId)) +
                 (known ? std::string(known->chip) + (known->backupStored ? "" : ": its saves cannot be backed up")
                        : std::string("not a chip the cartridge names")) +
                 ")\n";
    }
    char id[16];
    std::snprintf(id, sizeof id, "0x%04X", unsigned(save.gameId));
    ctx.out << "type " << typeText(save.saveType) << "\ntitle " << save.title << "\nidentifier " << id << '\n'
            << chipLine;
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
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui(), ctx.progress());
    saves::CartridgeSave save;
    cartridge.getSaveInfo(save);
    if (save.saveType == 0) {
      ctx.ui().messageBox("No savegame detected on cartridge", "Nothing to copy", platform::MessageIcon::Stop,
                          platform::MessageButtons::Ok);
      return kExitFailure;
    }
    const std::filesystem::path root = ctx.dataRoot();
    const std::filesystem::path target = saves::SaveFile::pathOf(root, save.title, name);
    // Asked before the transfer, so that a kept save costs no wait.
    std::error_code ec;
    const bool replace = std::filesystem::exists(target, ec);
    if (replace && ctx.ui().messageBox(saves::kOverwriteQuestion, "Warning", platform::MessageIcon::None,
                                       platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
      return kExitFailure;
    }
    if (!saves::storeBackup(root, cartridge, ctx.ui(), save.title, name, lines, replace)) return kExitFailure;
    ctx.out << target.string() << '\n';
    return kExitOk;
  });
}

int restore(Context& ctx, Arguments& args) {
  const std::string given = args.take("FILE");
  args.expectEnd();
  const auto file = saveFileOf(ctx, given);
  if (!file) return kExitFailure;
  auto refuse = [&](const std::string& why) {
    ctx.ui().messageBox(why, "Error", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return kExitFailure;
  };
  // Checked before the question and before the port is opened: a damaged file never reaches
  // the cartridge, and a raw save is named for what it is.
  std::vector<uint8_t> bytes;
  if (app::readWholeFile(*file, bytes, nullptr, saves::kLargestSaveFileBytes)) {
    if (const auto raw = rawSaveDescription(bytes)) {
      std::string why = "\"";
      why += file->string();
      why += "\" is not a save file but ";
      why += *raw;
      why += "; use saves import to make a save file of it";
      return refuse(why);
    }
  }
  saves::LoadedSave save;
  std::string error;
  if (!saves::SaveFile::load(*file, save, &error) || !saves::checkRestorable(save, *file, &error)) return refuse(error);
  if (ctx.ui().messageBox("Are you sure?", "Copy Savegame", platform::MessageIcon::Stop,
                          platform::MessageButtons::OkCancel) != platform::MessageAnswer::Ok) {
    return kExitFailure;
  }
  return withCartridge(ctx, [&](CartridgeConnection& connection) {
    cartridge::SaveLinkCartridge cartridge(connection.gba(), ctx.ui(), ctx.progress());
    std::filesystem::path kept;
    const bool restored =
        saves::restoreFile(*file, cartridge, ctx.ui(), saves::restoreOptions(&ctx.settings(), ctx.dataRoot(), &kept));
    if (!kept.empty()) ctx.err << "cart save restore: the save that was on the cartridge is kept as " << kept.string() << '\n';
    if (!restored) return kExitFailure;
    // The user was told this type cannot be restored: nothing was written.
    return save.fields().saveType == kOneMegabitFlash ? kExitFailure : kExitOk;
  });
}

const CommandRegistration kSave(CommandSpec{
    {"cart", "save"},
    "info|backup|restore ...",
    "the save of the game in the console: its information, a backup, a restore",
    "The save of the game in the console, sent without the connect step.\n" + saveTypesHelp()});

const CommandRegistration kInfo(CommandSpec{
    {"cart", "save", "info"},
    "[--chip]",
    "print the type, title and identifier of the game's save",
    "Prints the save information of the game in the console, three lines:\n"
    "  type N (MEMORY)\n  title TITLE\n  identifier 0xHHHH\n"
    "With --chip, a flash save (type 5 or 6) adds a fourth, \"flash chip 0xHHHH (CHIP)\", saying\n"
    "whether the chip's saves can be backed up; the id comes only with the save itself, so the whole\n"
    "save is read for it (nothing is stored).\n" +
        saveTypesHelp() +
        "Exit status: 0 printed; 1 the port did not open or the cartridge did not answer; 2 usage error.",
    {{"--chip", ""}},
    false,
    info});

const CommandRegistration kBackup(CommandSpec{
    {"cart", "save", "backup"},
    "NAME [--comment TEXT]",
    "back the save up into the save library; prints the stored file's path",
    "Backs the save of the game in the console up into the save library under the data root: the\n"
    "group is the game's title, NAME is cleaned as the program's dialog cleans it (at most 26\n"
    "characters; spaces and ~ become _), the comment gets CR LF line ends. Prints the stored file's\n"
    "path. An existing save of that name is asked about before the transfer and kept unless --yes.\n" +
        saveTypesHelp() +
        "Exit status: 0 stored; 1 no save, not transferred, not supported, kept, or not written;\n"
        "2 usage error.",
    {{"--comment", "TEXT"}},
    false,
    backup});

const CommandRegistration kRestore(CommandSpec{
    {"cart", "save", "restore"},
    "FILE|GROUP/NAME",
    "write a save file back into the game's save memory, with verification",
    "Writes a save file back into the save memory of the game in the console and verifies it. The\n"
    "file is a path, or GROUP/NAME as saves list prints it. It is checked before anything else: a\n"
    "damaged file, a raw save (use saves import for one) or a type and size that disagree are refused\n"
    "without a question. Then \"Are you sure?\" (answered OK by --yes). The save must be for the game\n"
    "in the console (its identifier).\n"
    "Before the save is written, the save on the cartridge is backed up into the library (the game's\n"
    "group, named \"before restore\" and the date and time; its path is said on stderr), so that a\n"
    "restore can be undone. The setting BackupBeforeRestore=0 turns that off; when the save cannot\n"
    "be kept, nothing is restored.\n" +
        saveTypesHelp() +
        "Exit status: 0 restored and verified; 1 refused, answered Cancel, another game's save, a 1M\n"
        "FLASH save (never written), not kept, or not transferred; 2 usage error.",
    {},
    false,
    restore});

}  // namespace
}  // namespace tovrik::cli
