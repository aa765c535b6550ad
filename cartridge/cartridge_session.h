#pragma once
// The cartridge session: the main window's fields that say what the program knows about the
// cable and the cartridge for this run, in one plain object that the shell owns. The
// operations on it are in cartridge/cartridge_services.h.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cartridge/device_link.h"

namespace tovrik::cartridge {

// A complete flash image waiting for the next save to the cartridge, with the server's date
// for it (none for an image that did not come from the server) and whether the version
// comparison is skipped.
struct PendingFirmware {
  std::vector<uint8_t> image;
  std::optional<std::string> timestamp;
  bool force_update = false;
};

struct CartridgeSession {
  // The open cable; none until it is created, and again after the OS reported a removal.
  std::unique_ptr<DeviceLink> device_link;
  // The cartridge answered and its UI is locked; set only by the connect step.
  bool connected = false;
  // The presence scan at start-up found the adapter.
  bool cable_present = false;
  // A cartridge or library operation is running.
  bool busy = false;
  // A firmware update ended the run: the cartridge is not released at exit.
  bool exit_after_flash = false;

  // The unpacked body of the cartridge's cheat image; none until the first successful read.
  std::optional<std::vector<uint8_t>> cartridge_copy;
  // Last answer of the cheat memory usage query (0x7B), in percent.
  uint32_t cheat_memory_percent = 0;
  // The cartridge list was changed on the PC and not yet written back.
  bool modified = false;

  std::optional<PendingFirmware> firmware;

  // True when busy (the caller gives up silently); otherwise takes the flag.
  bool try_enter_busy() {
    if (busy) return true;
    busy = true;
    return false;
  }
  void leave_busy() { busy = false; }

  // The save download's in-use mark; fails without a cable or when it is taken already.
  bool take_device_in_use() { return device_link && device_link->take_in_use(); }
  void release_device_in_use() {
    if (device_link) device_link->release_in_use();
  }
};

}  // namespace tovrik::cartridge
