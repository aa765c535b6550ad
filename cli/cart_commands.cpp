/*
 * Opens the cartridge connection behind the cart commands and registers the commands that work on
 * raw memory, the CRC, the pause and the UI lock. makeConnection checks the virtual cartridge
 * folder's holder and makes a read-only connection when a reading command meets a held folder.
 * openCartridgeConnection wraps that connection, opens the command log when the setting asks for
 * it, and opens the port. withCartridge runs a command body on the open connection, then calls
 * finish to keep the virtual cartridge. Each command parses all its arguments before connecting,
 * so a usage error never opens the port.
 */
#include <algorithm>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "cli/cart_commands.h"
#include "cli/library_paths.h"

#include "app/atomic_file.h"
#include "cartridge/progress_display.h"
#include "link/cartridge_link.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "sim/cartridge_connection.h"
#include "sim/cartridge_folder_lock.h"

namespace tovrik::cli {
namespace {

// The console progress line uses the UTF-8 shade characters unless the locale names another
// character set.
link::ShadeEncoding consoleShades() {
  // The first variable that is set and not empty decides, and later ones are not looked at. For
  // example, LC_ALL unset and LC_CTYPE="en_US.ISO-8859-1" gives CodePage437, while "C", "POSIX" or
  // no variable at all gives Utf8.
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text(value);
    // ASCII lowercasing lets "UTF-8" and "en_US.UTF8" match the lowercase searches below.
    for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const bool utf8 = text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
    return utf8 || text == "c" || text == "posix" ? link::ShadeEncoding::Utf8 : link::ShadeEncoding::CodePage437;
  }
  return link::ShadeEncoding::Utf8;
}

// The name tovrik-cli writes into a virtual cartridge folder's lock.
constexpr std::string_view kCliLockHolder = "tovrik-cli";

// The commands that only read the cartridge, by their leading words: on a virtual cartridge
// folder someone else holds they run without writing anything back. Every other command that
// uses the cartridge is refused there.
constexpr std::string_view kReadingCommands[] = {
    "cart peek",      "cart peek-long",   "cart crc",     "cart ui-status", "cart cheats pull",
    "cart save info", "cart save backup", "saves import", "sim show",
};

// The one line of a command refused a folder that `holder` has.
void refuseHeldFolder(Context& ctx, std::string_view holder) {
  const std::string folder = ctx.options.virtualCartridge->string();
  // The lock's holder name tells another tovrik-cli apart from the graphical program, and each
  // gets its own advice.
  if (holder == kCliLockHolder) {
    ctx.fail("tovrik-cli: the virtual cartridge in " + folder +
             " is in use by another tovrik-cli; try again when it has finished");
  } else {
    ctx.fail("tovrik-cli: the virtual cartridge in " + folder + " is in use by " +
             std::string(platform::kProgramName) + "; close the program to change it");
  }
}

sim::ConnectionOptions connectionOptions(Context& ctx, bool readOnly) {
  sim::ConnectionOptions options;
  options.virtualCartridge = ctx.options.virtualCartridge;
  options.traceReports = ctx.options.traceReports;
  options.diagnostics = &ctx.err;
  options.progressConsole = ctx.options.verbose ? &ctx.err : nullptr;
  options.shades = consoleShades();
  // A read-only connection never takes the folder lock, and neither does a connection to the cable
  // adapter.
  options.holdFolderLock = ctx.options.virtualCartridge && !readOnly;
  options.folderLockHolder = kCliLockHolder;
  options.readOnly = readOnly;
  return options;
}

// False, with the command's one line on stderr, when `holder` has the folder and the command
// may change the cartridge.
bool admitted(Context& ctx, const std::optional<std::string>& holder) {
  // A folder nobody holds is open to every command; a held one only to the commands in
  // kReadingCommands.
  if (!holder || onlyReadsCartridge(ctx)) return true;
  refuseHeldFolder(ctx, *holder);
  return false;
}

// The connection of a command, not yet opened; null with the error on stderr. A folder someone
// else holds is used read-only by a reading command and refused to any other.
std::unique_ptr<sim::CartridgeConnection> makeConnection(Context& ctx) {
  const auto& folder = ctx.options.virtualCartridge;
  auto holder = folder ? sim::cartridgeFolderHolder(*folder) : std::nullopt;
  if (!admitted(ctx, holder)) return nullptr;
  std::string error;
  auto make = [&](bool readOnly) {
    return sim::makeCartridgeConnection(connectionOptions(ctx, readOnly), ctx.ui(), ctx.settings(), error);
  };
  // A held folder is opened read-only, and a free one writable, with the lock.
  auto connection = make(holder.has_value());
  // Someone may have taken the folder since it was looked at.
  if (!connection && folder && !holder && (holder = sim::cartridgeFolderHolder(*folder))) {
    if (!admitted(ctx, holder)) return nullptr;
    error.clear();
    connection = make(true);
  }
  if (!connection) {
    ctx.fail(folder ? "tovrik-cli: the virtual cartridge cannot be used: " + error : "tovrik-cli: " + error);
  }
  return connection;
}

void openLogWhenAsked(Context& ctx, link::CartridgeLink& link) {
  // The log opens only when the setting is exactly "1".
  if (ctx.settings().get(link::kCommandLogSetting) == "1") link.log.open_command_log(ctx.dataRoot());
}

}  // namespace

CartridgeConnection::CartridgeConnection(Context& ctx, std::unique_ptr<sim::CartridgeConnection> connection)
    : ctx_(ctx), connection_(std::move(connection)) {}

CartridgeConnection::~CartridgeConnection() = default;

link::CartridgeLink& CartridgeConnection::link() { return connection_->link(); }

link::CommandSet& CartridgeConnection::gba() { return connection_->gba(); }

sim::VirtualCartridge* CartridgeConnection::virtualCartridge() { return connection_->virtualCartridge(); }

// Stores the virtual cartridge's state through the wrapped connection; on failure the reason goes
// to stderr and the caller gets false.
bool CartridgeConnection::finish() {
  std::string error;
  if (!connection_->store(error)) {
    ctx_.fail("tovrik-cli: the virtual cartridge could not be kept: " + error);
    return false;
  }
  return true;
}

bool onlyReadsCartridge(const Context& ctx) {
  std::string line;
  // Joins the command's words with single spaces, e.g. {"cart","cheats","pull"} becomes "cart
  // cheats pull".
  for (const auto& word : ctx.path) line += (line.empty() ? "" : " ") + word;
  for (const std::string_view reading : kReadingCommands) {
    // The prefix must end at a word boundary, so "cart peek" does not admit "cart peek-long" (next
    // char '-'); that is why both are listed.
    if (line.starts_with(reading) && (line.size() == reading.size() || line[reading.size()] == ' ')) return true;
  }
  return false;
}

bool admitToVirtualCartridge(Context& ctx) {
  // Without --virtual-cartridge there is no folder to be held, so every command is admitted.
  if (!ctx.options.virtualCartridge || onlyReadsCartridge(ctx)) return true;
  return admitted(ctx, sim::cartridgeFolderHolder(*ctx.options.virtualCartridge));
}

// Precondition: ctx.options.virtualCartridge is set, since it is dereferenced.
std::unique_ptr<sim::CartridgeFolderLock> lockVirtualCartridge(Context& ctx) {
  const auto& folder = *ctx.options.virtualCartridge;
  std::string error;
  auto lock = sim::CartridgeFolderLock::take(folder, kCliLockHolder, error);
  if (lock) return lock;
  // When taking the lock fails, the holder is looked up so that a held folder gets the same
  // refusal as in makeConnection; any other failure reports the lock's own error.
  if (const auto holder = sim::cartridgeFolderHolder(folder)) {
    refuseHeldFolder(ctx, *holder);
  } else {
    ctx.fail("tovrik-cli: the virtual cartridge cannot be used: " + error);
  }
  return nullptr;
}

// Case-sensitive: "On" or "ON" throws UsageError.
bool parseOnOff(const std::string& word, std::string_view what) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw UsageError(std::string(what) + " must be on or off, not '" + word + "'");
}

std::unique_ptr<CartridgeConnection> openCartridgeConnection(Context& ctx) {
  auto made = makeConnection(ctx);
  if (!made) return nullptr;
  auto connection = std::make_unique<CartridgeConnection>(ctx, std::move(made));
  openLogWhenAsked(ctx, connection->link());
  auto& port = connection->link().port;
  // On failure the message box is shown first. Then, when access was denied, a hint about the udev
  // rule goes to stderr, and finish still runs before null is returned.
  if (!port.open()) {
    ctx.ui().messageBox("Failed to initialise USB cable!", platform::kProgramName, platform::MessageIcon::Stop,
                        platform::MessageButtons::Ok);
    if (port.accessDenied()) {
      ctx.err << "tovrik-cli: the cable adapter " << port.deniedPath()
              << " cannot be opened: permission denied. Install the udev rule "
                 "(tovrik-cli device udev-rule | sudo tee /etc/udev/rules.d/70-tovrik.rules, then "
                 "sudo udevadm control --reload-rules && sudo udevadm trigger) and plug the adapter in again.\n";
    }
    connection->finish();
    return nullptr;
  }
  return connection;
}

int withCartridge(Context& ctx, const std::function<int(CartridgeConnection&)>& body) {
  auto connection = openCartridgeConnection(ctx);
  if (!connection) return kExitFailure;
  // The body's status is returned only when finish succeeds; a body that succeeded still yields
  // kExitFailure if the virtual cartridge could not be kept.
  const int status = body(*connection);
  if (!connection->finish()) return kExitFailure;
  return status;
}

namespace {

// No single peek or poke moves more than the console's whole ROM space.
constexpr uint32_t kMostTransferBytes = 0x02000000;

int peek(Context& ctx, Arguments& args) {
  // The option is taken before the positional words, so --out may stand anywhere among them.
  const auto outFile = args.takeOption("--out");
  const uint32_t address = parseNumber(args.take("ADDR"), "ADDR");
  const uint32_t length = parseNumber(args.take("LEN"), "LEN");
  args.expectEnd();
  // Thrown before any file is checked or the port opened, so an oversized LEN is a usage error.
  if (length > kMostTransferBytes) throw UsageError("LEN must be at most " + std::to_string(kMostTransferBytes));
  if (outFile && !outFileUsable(ctx, *outFile)) return kExitFailure;
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    std::vector<uint8_t> bytes;
    bool read = false;
    {
      // The meter draws its console line only with --verbose, the display only on a terminal.
      cartridge::ProgressFrame frame(c.link().meter, ctx.progress(), "Reading memory");
      c.link().meter.progress_start(length);
      read = c.gba().GBA_GetBlock(bytes, address, length);
      c.link().meter.progress_end();
    }
    if (!read) return ctx.fail("cart peek: the memory could not be read");
    // The link may return more bytes than asked, because it reads whole longs; the surplus is cut
    // off.
    bytes.resize(length);  // the link reads whole longs
    if (outFile) {
      std::string error;
      if (!app::writeFileAtomically(*outFile, bytes, &error)) return ctx.fail("cart peek: " + error);
      return kExitOk;
    }
    // Each line starts at address + line. For example, ADDR 0x080000C4 and LEN 20 give "080000C4:"
    // with 16 bytes, then "080000D4:" with the last 4.
    for (uint32_t line = 0; line < length; line += 16) {
      ctx.out << link::formatText("%08X:", address + line);
      for (uint32_t i = line; i < std::min(length, line + 16); ++i) ctx.out << link::formatText(" %02X", bytes[i]);
      ctx.out << '\n';
    }
    return kExitOk;
  });
}

int poke(Context& ctx, Arguments& args) {
  const uint32_t address = parseNumber(args.take("ADDR"), "ADDR");
  const std::string file = args.take("FILE");
  args.expectEnd();
  std::vector<uint8_t> bytes;
  std::string error;
  if (!app::readWholeFile(file, bytes, &error)) return ctx.fail("cart poke: " + error);
  // The size is checked only after the whole file has been read, but before the port is opened.
  if (bytes.size() > kMostTransferBytes) return ctx.fail("cart poke: " + file + " is larger than 32 MiB");
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    bool written = false;
    {
      cartridge::ProgressFrame frame(c.link().meter, ctx.progress(), "Writing memory");
      // The cast keeps every byte, because the size was limited to 0x02000000 above.
      c.link().meter.progress_start(static_cast<uint32_t>(bytes.size()));
      written = c.gba().GBA_SendBlock(bytes, address);
      c.link().meter.progress_end();
    }
    if (!written) return ctx.fail("cart poke: the memory could not be written");
    return kExitOk;
  });
}

int peekLong(Context& ctx, Arguments& args) {
  const uint32_t address = parseNumber(args.take("ADDR"), "ADDR");
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    uint32_t value = 0;
    if (!c.gba().GBA_GetLong(value, address)) return ctx.fail("cart peek-long: the long could not be read");
    ctx.out << link::formatText("0x%08X\n", value);
    return kExitOk;
  });
}

int pokeLong(Context& ctx, Arguments& args) {
  const uint32_t address = parseNumber(args.take("ADDR"), "ADDR");
  const uint32_t value = parseNumber(args.take("VALUE"), "VALUE");
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    if (!c.gba().GBA_SendLong(value, address)) return ctx.fail("cart poke-long: the long could not be written");
    return kExitOk;
  });
}

int crc(Context& ctx, Arguments& args) {
  const uint32_t address = parseNumber(args.take("ADDR"), "ADDR");
  const uint32_t length = parseNumber(args.take("LEN"), "LEN");
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    uint32_t value = 0;
    if (!c.gba().GBA_GetCRC(address, length, value)) return ctx.fail("cart crc: the CRC could not be read");
    // The value is printed as four hex digits, matching the CRC-16 the cartridge computes.
    ctx.out << link::formatText("0x%04X\n", value);
    return kExitOk;
  });
}

int pause(Context& ctx, Arguments& args) {
  const bool on = parseOnOff(args.take("on|off"), "the pause");
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    if (!c.gba().GBA_Lock(on)) return ctx.fail(on ? "cart pause: the game could not be paused" : "cart pause: the game could not be resumed");
    return kExitOk;
  });
}

// The UI lock as the connect step takes it: the lock (or unlock) command, then the status
// query, which must answer 0x12.
int uiLock(Context& ctx, Arguments& args) {
  const bool on = parseOnOff(args.take("on|off"), "the UI lock");
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    // For on, a refused lock fails at once. For off, the unlock's result is not looked at, and the
    // status query alone decides the exit status.
    if (on && !c.gba().GBA_LockUI()) return ctx.fail("cart ui-lock: the cartridge refused the lock");
    if (!on) c.gba().GBA_UnlockUI();
    if (!c.gba().GBA_UIStatus()) return ctx.fail("cart ui-lock: the cartridge did not confirm");
    return kExitOk;
  });
}

int uiStatus(Context& ctx, Arguments& args) {
  args.expectEnd();
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    if (!c.gba().GBA_UIStatus()) return ctx.fail("cart ui-status: the cartridge did not answer 0x12");
    ctx.out << "ready\n";
    return kExitOk;
  });
}

// Appended to the help of each command that only opens the port. ui-status writes its own text
// instead, because its failure case is a missing 0x12 answer.
constexpr const char* kMemoryExit =
    "Opens the port only (no connect step).\n"
    "Exit status: 0 done; 1 the port did not open or the cartridge did not do it; 2 usage error.";

// admitToVirtualCartridge goes with the group's spec, so that a command refused on a held folder
// fails with the one-line message.
const CommandRegistration kCart(CommandSpec{
    {"cart"},
    "SUBCOMMAND [ARGS]",
    "the cartridge: memory, cheats, save, firmware, multiboot",
    "The cartridge through the cable adapter, or the virtual cartridge of --virtual-cartridge DIR.\n"
    "The cheat commands and the firmware update run the connect step first (the console shows the\n"
    "cartridge's screen until the command ends); the save commands and the multiboot upload send\n"
    "their commands without it; the memory commands only open the port. While Tovrik holds a virtual\n"
    "cartridge folder, the commands that only read the cartridge run and write nothing back to it;\n"
    "the others are refused with exit status 1.",
    {},
    false,
    {},
    admitToVirtualCartridge});

// The help text joins a string literal and std::string, so the whole is a std::string built at
// static initialization.
const CommandRegistration kPeek(CommandSpec{
    {"cart", "peek"},
    "ADDR LEN [--out FILE]",
    "print LEN bytes of memory from ADDR, sixteen a line",
    "Reads LEN bytes (at most 0x02000000) of the console's memory from ADDR and prints them in\n"
    "hexadecimal, sixteen a line: \"080000C4: 00 02 00 08\". With --out FILE the bytes are written\n"
    "raw to FILE instead (replaced atomically; left alone when the read fails).\n"
    + std::string(kMemoryExit),
    {{"--out", "FILE"}},
    false,
    peek});

const CommandRegistration kPoke(CommandSpec{
    {"cart", "poke"},
    "ADDR FILE",
    "write the bytes of FILE into memory from ADDR",
    "Writes the bytes of FILE (at most 32 MiB) into the console's memory from ADDR.\n" + std::string(kMemoryExit),
    {},
    false,
    poke});

const CommandRegistration kPeekLong(CommandSpec{
    {"cart", "peek-long"},
    "ADDR",
    "print the 32-bit long at ADDR",
    "Reads the 32-bit long at ADDR and prints it as 0xHHHHHHHH.\n" + std::string(kMemoryExit),
    {},
    false,
    peekLong});

const CommandRegistration kPokeLong(CommandSpec{
    {"cart", "poke-long"},
    "ADDR VALUE",
    "write the 32-bit long VALUE at ADDR",
    "Writes the 32-bit long VALUE at ADDR.\n" + std::string(kMemoryExit),
    {},
    false,
    pokeLong});

const CommandRegistration kCrc(CommandSpec{
    {"cart", "crc"},
    "ADDR LEN",
    "print the CRC-16 the cartridge computes over LEN bytes from ADDR",
    "Has the cartridge compute the CRC-16 of LEN bytes from ADDR and prints it as 0xHHHH.\n" +
        std::string(kMemoryExit),
    {},
    false,
    crc});

const CommandRegistration kPause(CommandSpec{
    {"cart", "pause"},
    "on|off",
    "pause or resume the game",
    "Pauses the game in the console (on) or lets it run again (off).\n" + std::string(kMemoryExit),
    {},
    false,
    pause});

const CommandRegistration kUiLock(CommandSpec{
    {"cart", "ui-lock"},
    "on|off",
    "take the console's screen for the cartridge, or hand it back",
    "Takes the console's screen for the cartridge's own (on) or hands it back to the game (off), as\n"
    "the connect step and the end of a cheat command do, then asks the status, which must answer 0x12.\n" +
        std::string(kMemoryExit),
    {},
    false,
    uiLock});

const CommandRegistration kUiStatus(CommandSpec{
    {"cart", "ui-status"},
    "",
    "print \"ready\" when the cartridge answers the status query",
    "Sends the status query and prints \"ready\" when the cartridge answers 0x12.\n"
    "Opens the port only (no connect step).\n"
    "Exit status: 0 ready; 1 the port did not open or the cartridge did not answer 0x12; 2 usage error.",
    {},
    false,
    uiStatus});

}  // namespace

}  // namespace tovrik::cli
