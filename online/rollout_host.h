#pragma once
// What the online panel needs of the main window and the program around it: the view and the
// panel state, the progress dialog, the searching animation, the web cache and the save
// library, the cartridge (through the cable object) and the pending firmware. The shell's
// main window implements it; tests and the command line use their own.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::platform {
class ListView;
}

namespace tovrik::online {

// The progress dialog as the online panel drives it. setPosition lets the dialog repaint and
// dispatch pending window messages, as every progress step of the program does.
class ProgressWindow {
 public:
  virtual ~ProgressWindow() = default;
  virtual void open(std::string_view text) = 0;
  virtual void setText(std::string_view text) = 0;
  virtual void setRange(uint32_t total) = 0;
  virtual void setPosition(uint32_t position) = 0;
  virtual void close() = 0;
};

// A progress window that shows nothing, for a host without a dialog.
class SilentProgressWindow final : public ProgressWindow {
 public:
  void open(std::string_view) override {}
  void setText(std::string_view) override {}
  void setRange(uint32_t) override {}
  void setPosition(uint32_t) override {}
  void close() override {}
};

inline constexpr size_t kFirmwareImageBytes = 0x20000;

class RolloutHost {
 public:
  virtual ~RolloutHost() = default;

  virtual bool inCheatView() const = 0;
  // The panel has slid out and its lists exist.
  virtual bool panelOpen() const = 0;
  virtual ProgressWindow& progress() = 0;
  virtual void showSearching(bool shown) = 0;

  // Loads the web cache file into the web list and `webPane` (telling the user when it fails).
  virtual void loadWebCache(platform::ListView& webPane) = 0;

  // The firmware handed to the next write of the cheat database to the cartridge: always a
  // whole image of kFirmwareImageBytes, with the server's date for it (stored as "ROM
  // timestamp" once it is on the cartridge) and whether the version comparison is skipped.
  virtual void setPendingFirmware(std::vector<uint8_t> image, std::string timestamp, bool forceUpdate) = 0;
  // Drops the pending image (a newer one is being fetched).
  virtual void clearPendingFirmware() = 0;
  // The pending image, if any, is compared by version again.
  virtual void clearPendingForceMark() = 0;
  // The cartridge's cheat database counts as changed, so the next write installs the firmware.
  virtual void markCartridgeModified() = 0;

  // The main window's busy flag and the cable object's in-use mark; each take is false when
  // the flag is held already (or, for the mark, when there is no cable object).
  virtual bool takeBusy() = 0;
  virtual void releaseBusy() = 0;
  virtual bool takeCable() = 0;
  virtual void releaseCable() = 0;

  // Writes a downloaded save into the console's save memory (the restore's own checks apply).
  virtual bool restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) = 0;
  // Stores a downloaded save file in the save library under `group` and `name`, then shows it.
  virtual bool storeSave(std::string_view group, std::string_view name, std::span<const uint8_t> file) = 0;
  // After each downloaded save: the cartridge and save panes are read again.
  virtual void refreshAfterSave() = 0;
};

}  // namespace tovrik::online
