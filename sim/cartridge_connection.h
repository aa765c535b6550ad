#pragma once
// Opening the cartridge link, shared by the program and tovrik-cli: over the real cable adapter
// (hidapi, with the libusb presence scan), or over the virtual cartridge kept in a folder, with
// its own manual clock. The port is not opened here; the caller opens it and shows its messages.

#include <filesystem>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "link/progress_meter.h"
#include "platform/ui.h"

namespace tovrik::platform {
class SettingsStore;
}

namespace tovrik::link {
class CartridgeLink;
class CommandSet;
}  // namespace tovrik::link

namespace tovrik::sim {

class VirtualCartridge;

struct ConnectionOptions {
  std::optional<std::filesystem::path> virtualCartridge;  // none: the real adapter
  bool traceReports = false;                              // every HID report on `diagnostics`
  std::ostream* diagnostics = nullptr;                    // the link's diagnostic lines
  std::ostream* progressConsole = nullptr;
  link::ShadeEncoding shades = link::ShadeEncoding::Utf8;
  // The program holds the folder's lock for the connection's whole life; tovrik-cli holds it
  // for one command.
  bool holdFolderLock = false;
  // The name written into the lock, for the messages of whoever is refused the folder.
  std::string_view folderLockHolder = platform::kProgramName;
  // Never write the state back (tovrik-cli reading a folder the program holds).
  bool readOnly = false;
  // The virtual cartridge takes the cable's own time (each report costs its time on the steady
  // clock, a withheld byte is waited for), so that the program shows a transfer as it would
  // run on the cable. Otherwise time is only counted, and a command never waits.
  bool realTime = false;
};

class CartridgeConnection {
 public:
  virtual ~CartridgeConnection() = default;
  virtual link::CartridgeLink& link() = 0;
  link::CommandSet& gba();
  // The virtual cartridge, or null on the real adapter.
  virtual VirtualCartridge* virtualCartridge() = 0;
  // Writes the virtual cartridge's state back to its folder (files replaced atomically) when it
  // changed since it was loaded or last stored, and uses up the faults armed in the folder.
  // True with nothing to do on the real adapter or when read-only; false with `error`.
  virtual bool store(std::string& error) = 0;
};

// Builds the link over the real adapter (the setting "AdapterIds" names its ids) or over the
// virtual cartridge in its folder (created with the default cartridge on first use). The port is
// not opened. Null with `error` when the folder cannot be used, "AdapterIds" is malformed, or
// holdFolderLock is asked and someone else holds the folder.
std::unique_ptr<CartridgeConnection> makeCartridgeConnection(const ConnectionOptions& options, platform::Ui& ui,
                                                             const platform::SettingsStore& settings,
                                                             std::string& error);

// Whether someone else (a running program, another tovrik-cli) holds the folder's lock.
bool virtualCartridgeInUse(const std::filesystem::path& folder);

}  // namespace tovrik::sim
