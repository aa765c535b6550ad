#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <ostream>

#include "cli/cart_commands.h"

#include "app/atomic_file.h"
#include "link/cartridge_link.h"
#include "link/hid_report_trace.h"
#include "platform/clock.h"
#include "platform/hidapi/hidapi_backend.h"
#include "platform/libusb/libusb_bus.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "platform/virtual/manual_clock.h"
#include "sim/cartridge_state.h"
#include "sim/fault_plan.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"

namespace tovrik::cli {
namespace {

// The console progress line uses the UTF-8 shade characters unless the locale names another
// character set.
link::ShadeEncoding consoleShades() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (!value || !*value) continue;
    std::string text(value);
    for (char& ch : text) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    const bool utf8 = text.find("utf-8") != std::string::npos || text.find("utf8") != std::string::npos;
    return utf8 || text == "c" || text == "posix" ? link::ShadeEncoding::Utf8 : link::ShadeEncoding::CodePage437;
  }
  return link::ShadeEncoding::Utf8;
}

link::CartridgeLinkOptions linkOptions(Context& ctx) {
  link::CartridgeLinkOptions options;
  options.diagnostics = &ctx.err;
  options.progressConsole = ctx.options.verbose ? &ctx.err : nullptr;
  options.shades = consoleShades();
  return options;
}

void openLogWhenAsked(Context& ctx, link::CartridgeLink& link) {
  if (ctx.settings().get(link::kCommandLogSetting) == "1") link.log.open_command_log(ctx.dataRoot());
}

class VirtualConnection final : public CartridgeConnection {
 public:
  VirtualConnection(Context& ctx, sim::CartridgeState state, const std::vector<sim::Fault>& faults)
      : ctx_(ctx), cartridge_(clock_, std::move(state)), hid_(cartridge_), bus_(cartridge_), trace_(hid_, ctx.err) {
    for (const auto& fault : faults) cartridge_.addFault(fault);
    platform::HidBackend& backend = ctx.options.traceReports ? static_cast<platform::HidBackend&>(trace_) : hid_;
    auto options = linkOptions(ctx);
    options.bus = &bus_;
    link_.emplace(backend, clock_, ctx.ui(), options);
  }
  link::CartridgeLink& link() override { return *link_; }
  sim::VirtualCartridge* virtualCartridge() override { return &cartridge_; }
  bool finish() override {
    std::string error;
    const auto& folder = *ctx_.options.virtualCartridge;
    if (!sim::storeCartridgeFolder(folder, cartridge_.state(), error) || !sim::storeFaults(folder, {}, error)) {
      ctx_.fail("tovrik-cli: the virtual cartridge could not be kept: " + error);
      return false;
    }
    return true;
  }

 private:
  Context& ctx_;
  platform::ManualClock clock_;
  sim::VirtualCartridge cartridge_;
  sim::VirtualHidBackend hid_;
  sim::VirtualUsbBus bus_;
  link::TracingHidBackend trace_;
  std::optional<link::CartridgeLink> link_;
};

class RealConnection final : public CartridgeConnection {
 public:
  RealConnection(Context& ctx, std::optional<link::AdapterIdentity> identity) : trace_(hid_, ctx.err) {
    platform::HidBackend& backend = ctx.options.traceReports ? static_cast<platform::HidBackend&>(trace_) : hid_;
    auto options = linkOptions(ctx);
    options.identity = identity;
    options.bus = &bus_;
    link_.emplace(backend, platform::steadyClock(), ctx.ui(), options);
  }
  link::CartridgeLink& link() override { return *link_; }
  sim::VirtualCartridge* virtualCartridge() override { return nullptr; }
  bool finish() override { return true; }

 private:
  platform::HidapiBackend hid_;
  platform::LibusbBus bus_;
  link::TracingHidBackend trace_;
  std::optional<link::CartridgeLink> link_;
};

}  // namespace

link::CommandSet& CartridgeConnection::gba() { return link().gba; }

bool parseOnOff(const std::string& word, std::string_view what) {
  if (word == "on") return true;
  if (word == "off") return false;
  throw UsageError(std::string(what) + " must be on or off, not '" + word + "'");
}

std::unique_ptr<CartridgeConnection> openCartridgeConnection(Context& ctx) {
  std::unique_ptr<CartridgeConnection> connection;
  if (ctx.options.virtualCartridge) {
    sim::CartridgeState state;
    std::vector<sim::Fault> faults;
    std::string error;
    if (!sim::loadCartridgeFolder(*ctx.options.virtualCartridge, state, error) ||
        !sim::loadFaults(*ctx.options.virtualCartridge, faults, error)) {
      ctx.fail("tovrik-cli: the virtual cartridge cannot be used: " + error);
      return nullptr;
    }
    connection = std::make_unique<VirtualConnection>(ctx, std::move(state), faults);
  } else {
    std::string error;
    const auto identity = link::adapterIdentityFromSettings(ctx.settings(), &error);
    if (!error.empty()) {
      ctx.fail("tovrik-cli: " + error);
      return nullptr;
    }
    connection = std::make_unique<RealConnection>(ctx, identity);
  }
  openLogWhenAsked(ctx, connection->link());
  auto& port = connection->link().port;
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
  const int status = body(*connection);
  if (!connection->finish()) return kExitFailure;
  return status;
}

namespace {

struct Subcommand {
  std::string usage;
  CartSubcommand run;
};

std::map<std::string, Subcommand>& subcommands() {
  static std::map<std::string, Subcommand> table;
  return table;
}

std::string cartUsage() {
  std::string usage;
  for (const auto& [name, sub] : subcommands()) usage += (usage.empty() ? "cart " : "  cart ") + sub.usage + "\n";
  return usage;
}

// No single peek or poke moves more than the console's whole ROM space.
constexpr uint32_t kMostTransferBytes = 0x02000000;

int peek(Context& ctx, Arguments& args) {
  const auto outFile = args.takeOption("--out");
  const uint32_t address = parseNumber(args.take("ADDR"), "ADDR");
  const uint32_t length = parseNumber(args.take("LEN"), "LEN");
  args.expectEnd();
  if (length > kMostTransferBytes) throw UsageError("LEN must be at most " + std::to_string(kMostTransferBytes));
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    std::vector<uint8_t> bytes;
    // The meter draws its console line only with --verbose.
    c.link().meter.progress_start(length);
    const bool read = c.gba().GBA_GetBlock(bytes, address, length);
    c.link().meter.progress_end();
    if (!read) return ctx.fail("cart peek: the memory could not be read");
    bytes.resize(length);  // the link reads whole longs
    if (outFile) {
      std::string error;
      if (!app::writeFileAtomically(*outFile, bytes, &error)) return ctx.fail("cart peek: " + error);
      return kExitOk;
    }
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
  if (bytes.size() > kMostTransferBytes) return ctx.fail("cart poke: " + file + " is larger than 32 MiB");
  return withCartridge(ctx, [&](CartridgeConnection& c) {
    c.link().meter.progress_start(static_cast<uint32_t>(bytes.size()));
    const bool written = c.gba().GBA_SendBlock(bytes, address);
    c.link().meter.progress_end();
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

const CartSubcommandRegistration kPeek("peek", "peek ADDR LEN [--out FILE]", peek);
const CartSubcommandRegistration kPoke("poke", "poke ADDR FILE", poke);
const CartSubcommandRegistration kPeekLong("peek-long", "peek-long ADDR", peekLong);
const CartSubcommandRegistration kPokeLong("poke-long", "poke-long ADDR VALUE", pokeLong);
const CartSubcommandRegistration kCrc("crc", "crc ADDR LEN", crc);
const CartSubcommandRegistration kPause("pause", "pause on|off", pause);
const CartSubcommandRegistration kUiLock("ui-lock", "ui-lock on|off", uiLock);
const CartSubcommandRegistration kUiStatus("ui-status", "ui-status", uiStatus);

int runCart(Context& ctx, Arguments& args) {
  const auto name = args.takeOptional();
  if (!name) throw UsageError("missing subcommand");
  const auto it = subcommands().find(*name);
  if (it == subcommands().end()) throw UsageError("unknown subcommand '" + *name + "'");
  return it->second.run(ctx, args);
}

// Subcommands of other files register into the same table, so "cart help" lists them all.
const CommandRegistration kCart(Command{"cart", "cart SUBCOMMAND ... (tovrik-cli cart help lists them)", runCart});

int help(Context& ctx, Arguments& args) {
  args.expectEnd();
  ctx.out << cartUsage();
  return kExitOk;
}
const CartSubcommandRegistration kHelp("help", "help", help);

}  // namespace

void registerCartSubcommand(std::string name, std::string usage, CartSubcommand run) {
  subcommands()[std::move(name)] = Subcommand{std::move(usage), std::move(run)};
}

}  // namespace tovrik::cli
