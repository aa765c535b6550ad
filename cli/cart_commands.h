#pragma once
// The cartridge commands of tovrik-cli: `cart SUBCOMMAND ...`, each subcommand registered by
// name (further files add their own), and the shared opening of the cartridge link: the real
// adapter, or the virtual cartridge of --virtual-cartridge DIR, with --trace-reports.

#include <functional>
#include <memory>
#include <string>

#include "cli/cli.h"

namespace tovrik::link {
class CartridgeLink;
class CommandSet;
}  // namespace tovrik::link

namespace tovrik::sim {
class VirtualCartridge;
}

namespace tovrik::cli {

using CartSubcommand = std::function<int(Context&, Arguments&)>;

// Adds `cart NAME`; `usage` is its line after "cart " (e.g. "peek ADDR LEN [--out FILE]").
void registerCartSubcommand(std::string name, std::string usage, CartSubcommand run);

struct CartSubcommandRegistration {
  CartSubcommandRegistration(std::string name, std::string usage, CartSubcommand run) {
    registerCartSubcommand(std::move(name), std::move(usage), std::move(run));
  }
};

// The cartridge link of one command. For the virtual cartridge, its state goes back to its
// folder (and the faults armed for this command are used up) when the connection ends.
class CartridgeConnection {
 public:
  virtual ~CartridgeConnection() = default;
  virtual link::CartridgeLink& link() = 0;
  link::CommandSet& gba();
  // The virtual cartridge, or null on the real adapter.
  virtual sim::VirtualCartridge* virtualCartridge() = 0;
  // Writes the virtual cartridge's state back; false (with the message on stderr) on failure.
  virtual bool finish() = 0;
};

// Builds the link and opens the port. Null, with the error on stderr, when that fails: the
// message "Failed to initialise USB cable!", and the fix when the adapter may not be opened.
std::unique_ptr<CartridgeConnection> openCartridgeConnection(Context& ctx);

// Opens the port, runs `body` and finishes the connection: the frame of every cartridge
// subcommand. Exit 1 when the port does not open or the state cannot be kept.
int withCartridge(Context& ctx, const std::function<int(CartridgeConnection&)>& body);

// "on" / "off" (a usage error otherwise).
bool parseOnOff(const std::string& word, std::string_view what);

}  // namespace tovrik::cli
