#pragma once
// The cartridge commands of tovrik-cli: `cart SUBCOMMAND ...` (each file registers its own below
// the "cart" group), and the opening of the cartridge link for a command: the real adapter, or
// the virtual cartridge of --virtual-cartridge DIR, with --trace-reports.

#include <functional>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "cli/command_tree.h"

namespace tovrik::link {
class CartridgeLink;
class CommandSet;
}  // namespace tovrik::link

namespace tovrik::sim {
class CartridgeConnection;
class CartridgeFolderLock;
class VirtualCartridge;
}  // namespace tovrik::sim

namespace tovrik::cli {

// The cartridge link of one command, built by sim::makeCartridgeConnection. For the virtual
// cartridge, finish() keeps its state in its folder (and uses up the faults armed for this
// command).
class CartridgeConnection {
 public:
  CartridgeConnection(Context& ctx, std::unique_ptr<sim::CartridgeConnection> connection);
  ~CartridgeConnection();
  link::CartridgeLink& link();
  link::CommandSet& gba();
  // The virtual cartridge, or null on the real adapter.
  sim::VirtualCartridge* virtualCartridge();
  // Writes the virtual cartridge's state back when it changed; false (with the message on
  // stderr) on failure.
  bool finish();

 private:
  Context& ctx_;
  std::unique_ptr<sim::CartridgeConnection> connection_;
};

// Builds the link and opens the port. Null, with the error on stderr, when that fails: the
// message "Failed to initialise USB cable!", and the fix when the adapter may not be opened.
// A virtual cartridge folder is held for the connection's life; one that someone else holds is
// used read-only by a command that only reads the cartridge, and refused to any other.
std::unique_ptr<CartridgeConnection> openCartridgeConnection(Context& ctx);

// Opens the port, runs `body` and finishes the connection: the frame of every cartridge
// subcommand. Exit 1 when the port does not open or the state cannot be kept.
int withCartridge(Context& ctx, const std::function<int(CartridgeConnection&)>& body);

// Whether the running command only reads the cartridge (the table kReadingCommands in
// cart_commands.cpp, by the command's path).
bool onlyReadsCartridge(const Context& ctx);

// Before a command on --virtual-cartridge DIR does anything: false, with its one line on
// stderr, when someone else holds DIR and the command may change the cartridge.
bool admitToVirtualCartridge(Context& ctx);

// The lock of --virtual-cartridge DIR for tovrik-cli, around a command that changes the folder
// without a connection; null, with its one line on stderr, when someone else holds DIR.
std::unique_ptr<sim::CartridgeFolderLock> lockVirtualCartridge(Context& ctx);

// "on" / "off" (a usage error otherwise).
bool parseOnOff(const std::string& word, std::string_view what);

// The save types 0-6 with their memories and sizes, what other values mean, and the types and
// flash chips whose saves cannot be backed up or restored: lines of several help pages, built
// from the tables the link and the backup use.
std::string saveTypesHelp();

}  // namespace tovrik::cli
