// tovrik-cli --virtual-cartridge DIR sim ...: sets up the virtual cartridge kept in DIR.
//   sim insert-game --title T --id N --save-type K [--chip ID] [--save-data FILE]
//   sim show
//   sim fault KIND [--to-pc|--to-cartridge] [--at N] [--value B] [--count N] [--delay MS]
//   sim fault clear

#include <ostream>

#include "app/atomic_file.h"
#include "cli/cart_commands.h"
#include "cli/cli.h"
#include "cli/command_tree.h"
#include "link/diagnostics.h"
#include "link/save_types.h"
#include "sim/cartridge_folder_lock.h"
#include "sim/cartridge_state.h"
#include "sim/fault_plan.h"

namespace tovrik::cli {
namespace {

// Without --virtual-cartridge this is a usage error. The reference returned points into
// ctx.options.
const std::filesystem::path& folderOf(Context& ctx) {
  if (!ctx.options.virtualCartridge) throw UsageError("needs --virtual-cartridge DIR before the command word");
  return *ctx.options.virtualCartridge;
}

// The state is read first, and the faults only when it loaded. Either failure is reported through
// ctx.fail with the loader's error text.
bool load(Context& ctx, sim::CartridgeState& state, std::vector<sim::Fault>& faults) {
  std::string error;
  if (!sim::loadCartridgeFolder(folderOf(ctx), state, error) || !sim::loadFaults(folderOf(ctx), faults, error)) {
    ctx.fail("tovrik-cli: the virtual cartridge cannot be used: " + error);
    return false;
  }
  return true;
}

// All options are taken before expectEnd, so a stray word is a usage error. Checks and reading the
// save file come before the lock, so a bad request never touches the folder.
int insertGame(Context& ctx, Arguments& args) {
  const auto title = args.takeOption("--title");
  const auto id = args.takeOption("--id");
  const auto type = args.takeOption("--save-type");
  const auto chip = args.takeOption("--chip");
  const auto saveFile = args.takeOption("--save-data");
  args.expectEnd();
  if (!title || !id || !type) throw UsageError("--title, --id and --save-type are needed");
  // The limit is in bytes, not characters: a 13-byte title is refused, and so is a shorter one
  // whose multibyte characters add up past 12.
  if (title->size() > 12) throw UsageError("the title has at most 12 bytes");
  const uint32_t gameId = parseNumber(*id, "--id");
  const uint32_t saveType = parseNumber(*type, "--save-type");
  // Without --chip, the chip id is 0.
  const uint32_t chipId = chip ? parseNumber(*chip, "--chip") : 0;
  if (gameId > 0xFFFF) throw UsageError("--id is a 16-bit number");
  if (saveType > 0xFF) throw UsageError("--save-type is one byte");
  if (chipId > 0xFFFF) throw UsageError("--chip is a 16-bit number");
  // The data size comes from the known save types. A type not found gives 0 bytes, so only an
  // empty --save-data file, or none, is accepted.
  const link::SaveType* known = link::findSaveType(saveType);
  const size_t size = known ? known->dataSize : 0;
  // Without --save-data, the game gets erased memory: every byte 0xFF.
  std::vector<uint8_t> data(size, 0xFF);
  if (saveFile) {
    std::string error;
    if (!app::readWholeFile(*saveFile, data, &error)) return ctx.fail("sim insert-game: " + error);
    // The file must hold exactly the type's size. For a type of S bytes, any other length fails
    // with status 1 and names both sizes.
    if (data.size() != size) {
      return ctx.fail("sim insert-game: save type " + std::to_string(saveType) + " holds " + std::to_string(size) +
                      " bytes of save data, " + *saveFile + " has " + std::to_string(data.size()));
    }
  }
  // The lock lives until the function returns, covering the load and the store. Without it the
  // command fails with status 1.
  const auto lock = lockVirtualCartridge(ctx);
  if (!lock) return kExitFailure;
  sim::CartridgeState state;
  std::vector<sim::Fault> faults;
  // The state is loaded under the lock, so the game replaces the stored one and the rest of the
  // state is kept. The faults are read here but never written.
  if (!load(ctx, state, faults)) return kExitFailure;
  state.game.title = *title;
  state.game.id = static_cast<uint16_t>(gameId);
  state.game.saveType = static_cast<uint8_t>(saveType);
  state.game.chipId = static_cast<uint16_t>(chipId);
  state.game.saveData = std::move(data);
  std::string error;
  if (!sim::storeCartridgeFolder(folderOf(ctx), state, error)) return ctx.fail("sim insert-game: " + error);
  return kExitOk;
}

// show takes no lock and stores nothing, which lets it run while another holder has the folder.
int show(Context& ctx, Arguments& args) {
  args.expectEnd();
  sim::CartridgeState state;
  std::vector<sim::Fault> faults;
  if (!load(ctx, state, faults)) return kExitFailure;
  const auto& game = state.game;
  const link::SaveType* type = link::findSaveType(game.saveType);
  std::string title;
  // Every byte outside 0x20 to 0x7E prints as '.', so odd title bytes cannot break the line.
  for (char ch : game.title) title += ch >= 0x20 && ch < 0x7F ? ch : '.';
  ctx.out << "game title: " << title << "\n";
  ctx.out << link::formatText("game id: 0x%04X\n", game.id);
  ctx.out << "save type: " << int(game.saveType) << " (" << (type ? type->memory : "unidentified") << ")\n";
  ctx.out << link::formatText("flash chip: 0x%04X\n", game.chipId);
  ctx.out << "save data: " << game.saveData.size() << " bytes\n";
  ctx.out << "ui locked: " << (state.uiLocked ? "yes" : "no") << "\n";
  ctx.out << "paused: " << (state.paused ? "yes" : "no") << "\n";
  // The flash size is printed with the fixed start address 0x08000000.
  ctx.out << "flash: " << state.flash.size() << " bytes at 0x08000000\n";
  uint32_t start = 0, end = 0;
  // cheatArea fills start and end only when it returns true. The size printed is end - start.
  if (state.cheatArea(start, end)) {
    ctx.out << link::formatText("cheat area: 0x%08X-0x%08X (%u bytes, %u%% used)\n", start, end, end - start,
                                state.cheatMemoryPercent());
  } else {
    ctx.out << "cheat area: none (the vector table address is out of range)\n";
  }
  ctx.out << "allocations: " << state.allocations.size() << "\n";
  if (faults.empty()) ctx.out << "faults: none\n";
  // Each armed fault gets its own line, in stored order.
  for (const auto& fault : faults) ctx.out << "fault: " << sim::formatFault(fault) << "\n";
  return kExitOk;
}

// "clear" is handled before the kind lookup, so it is a word of its own, not a fault kind. It
// takes the lock, loads the folder, so an unusable one fails with status 1 before anything is
// stored, then stores an empty list.
int fault(Context& ctx, Arguments& args) {
  const std::string kindName = args.take("KIND");
  sim::CartridgeState state;
  std::vector<sim::Fault> faults;
  if (kindName == "clear") {
    args.expectEnd();
    const auto lock = lockVirtualCartridge(ctx);
    if (!lock) return kExitFailure;
    if (!load(ctx, state, faults)) return kExitFailure;
    std::string error;
    if (!sim::storeFaults(folderOf(ctx), {}, error)) return ctx.fail("sim fault: " + error);
    return kExitOk;
  }
  const auto kind = sim::faultKindFromName(kindName);
  if (!kind) {
    throw UsageError("unknown fault '" + kindName +
                     "' (ack1, ack2, refuse, reply, drop, corrupt, withhold, write-stall, vanish, bad-crc, ui-status, access-denied, clear)");
  }
  sim::Fault f;
  f.kind = *kind;
  const bool toPc = args.takeFlag("--to-pc");
  const bool toCartridge = args.takeFlag("--to-cartridge");
  // Both flags together are a usage error; with neither, the fault goes toward the PC.
  if (toPc && toCartridge) throw UsageError("--to-pc or --to-cartridge, not both");
  f.direction = toCartridge ? sim::Direction::ToCartridge : sim::Direction::ToPc;
  // Without --at, the position stays at the Fault's default.
  if (const auto at = args.takeOption("--at")) f.position = parseNumber(*at, "--at");
  // A confused reply needs a byte that is neither 0x69 nor 0x04.
  if (f.kind == sim::FaultKind::Reply) f.value = 0x55;
  // --value is read after the Reply default, so it overrides 0x55.
  if (const auto value = args.takeOption("--value")) {
    const uint32_t v = parseNumber(*value, "--value");
    // Values above 0xFF, e.g. 256, are refused.
    if (v > 0xFF) throw UsageError("--value is one byte");
    f.value = static_cast<uint8_t>(v);
  }
  // --count and --delay get no range check beyond parseNumber.
  if (const auto count = args.takeOption("--count")) f.count = parseNumber(*count, "--count");
  if (const auto delay = args.takeOption("--delay")) f.delayMs = parseNumber(*delay, "--delay");
  // Leftover words become a usage error here, before the lock is taken.
  args.expectEnd();
  const auto lock = lockVirtualCartridge(ctx);
  if (!lock) return kExitFailure;
  if (!load(ctx, state, faults)) return kExitFailure;
  // The fault is added to those already armed, so repeated runs arm several in order.
  faults.push_back(f);
  std::string error;
  if (!sim::storeFaults(folderOf(ctx), faults, error)) return ctx.fail("sim fault: " + error);
  return kExitOk;
}

// While someone else holds the folder only `sim show` runs; the others hold it themselves.
bool admitToSim(Context& ctx) {
  // This call is made only for its usage error when --virtual-cartridge is missing.
  folderOf(ctx);
  return admitToVirtualCartridge(ctx);
}

// No run function is given, so completionNodes treats "sim" as a group. admitToSim is its last
// field.
const CommandRegistration kSim(CommandSpec{
    {"sim"},
    "insert-game|show|fault ...",
    "the virtual cartridge: its game, its state, faults",
    "Sets up the virtual cartridge kept in DIR (tovrik-cli --virtual-cartridge DIR sim ...), which\n"
    "is created on first use with a default firmware, an empty cheat area and a game with a 64K\n"
    "EEPROM save. Usage error without --virtual-cartridge.",
    {},
    false,
    {},
    admitToSim});

// The option list gives completion its value names: FILE after --save-data completes file names,
// and T, N, K and ID complete nothing.
const CommandRegistration kInsertGame(CommandSpec{
    {"sim", "insert-game"},
    "--title T --id N --save-type K [--chip ID] [--save-data FILE]",
    "insert another game: title, identifier, save type, flash chip, save data",
    "Inserts a game: --title T (at most 12 bytes), --id N (16 bits), --save-type K (one byte),\n"
    "--chip ID (the 16-bit flash chip id the backup reports; 0 by default) and --save-data FILE\n"
    "(exactly the type's size; erased memory, 0xFF, by default).\n" +
        saveTypesHelp() +
        "Exit status: 0 inserted; 1 FILE not read or of another size, or the folder not usable;\n"
        "2 usage error.",
    {{"--title", "T"}, {"--id", "N"}, {"--save-type", "K"}, {"--chip", "ID"}, {"--save-data", "FILE"}},
    false,
    insertGame});

// The empty usage tells completion that show takes no arguments, so no file names are offered
// after it.
const CommandRegistration kShow(CommandSpec{
    {"sim", "show"},
    "",
    "print the virtual cartridge's game, state, flash, cheat area and armed faults",
    "Prints the virtual cartridge's state, one \"name: value\" line each: the game (title, id, save\n"
    "type, flash chip, save data), the UI lock and pause, the flash, the cheat area, allocations and\n"
    "every fault armed for the next command. Runs also while Tovrik holds the folder.\n"
    "Exit status: 0 printed; 1 the folder not usable; 2 usage error.",
    {},
    false,
    show});

// The flags have empty value names. The usage starts with "KIND", not a lowercase word choice, so
// completion offers file names for the arguments.
const CommandRegistration kFault(CommandSpec{
    {"sim", "fault"},
    "KIND [--to-pc|--to-cartridge] [--at N] [--value B] [--count N] [--delay MS] | clear",
    "arm a fault for the next command that uses the cartridge, or clear them",
    "Arms a fault for the next command that talks to the virtual cartridge (a run that writes the\n"
    "folder back uses it up):\n"
    "  ack1, ack2      the acknowledgement answered with --value B instead of 0x9A / 0x21\n"
    "  refuse          the command answered with 0x04\n"
    "  reply           the command answered with --value B (0x55 by default)\n"
    "  drop            the byte at --at N of the direction is lost\n"
    "  corrupt         the byte at --at N of the direction arrives XORed with --value B\n"
    "  withhold        the byte at --at N (and all behind it) arrives --delay MS later (default never)\n"
    "  write-stall     the output report at --at N never completes\n"
    "  vanish          the cable is gone from report --at N on\n"
    "  bad-crc         the CRC of a block reply or a save exchange is wrong\n"
    "  ui-status       the status query answers --value B instead of 0x12\n"
    "  access-denied   the adapter is there but may not be opened (as without the udev rule)\n"
    "--to-pc (default) or --to-cartridge: the direction; positions count from 0, from the moment the\n"
    "fault is armed (for ack1, ack2, refuse, reply and ui-status, --at N lets N chances pass\n"
    "first); --count N: how many times it strikes (0: every time). sim fault clear removes\n"
    "every armed fault.\n"
    "Exit status: 0 armed or cleared; 1 the folder not usable; 2 usage error.",
    {{"--to-pc", ""}, {"--to-cartridge", ""}, {"--at", "N"}, {"--value", "B"}, {"--count", "N"}, {"--delay", "MS"}},
    false,
    fault});

}  // namespace
}  // namespace tovrik::cli
