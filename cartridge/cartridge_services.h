#pragma once
// What the program does on the cartridge, each operation framed by the session: the connect
// step, reading the cartridge's cheat database into the cartridge pane, writing it back, the
// firmware update that rides on that write, the cable removal notice and the release at exit.
//
// Cartridge ROM layout used here (console addresses):
//   0x080000C4            long: vector table address, valid from 0x08000000 to 0x08040000
//   global-offset table   9 longs: word 0 firmware information block, word 4 start of the
//                         cheat area, word 6 its end (capacity = word 6 - word 4)
//   cheat area            the cheat image: 12-byte header (C, U, CRC), then C payload bytes

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "cartridge/cartridge_session.h"
#include "cartridge/firmware_image.h"
#include "cartridge/progress_display.h"

namespace tovrik::cheats {
class CheatDatabase;
}
namespace tovrik::link {
class CartridgeLink;
}
namespace tovrik::platform {
class ListView;
class SettingsStore;
class Ui;
struct UsbDeviceInfo;
}  // namespace tovrik::platform

namespace tovrik::cartridge {

inline constexpr uint32_t kVectorTableAddressPointer = 0x080000C4;
inline constexpr uint32_t kRomStart = 0x08000000;
inline constexpr uint32_t kVectorTableLowest = 0x08000000;
inline constexpr uint32_t kVectorTableHighest = 0x08040000;
inline constexpr uint32_t kOffsetTableBytes = 36;
inline constexpr uint32_t kOffsetTableInfoWord = 0;
inline constexpr uint32_t kOffsetTableCheatStartWord = 4;
inline constexpr uint32_t kOffsetTableCheatEndWord = 6;
inline constexpr uint32_t kInfoBlockBytes = 88;
inline constexpr size_t kEmptyCopyBytes = 128;
inline constexpr uint8_t kNotConnectedRowStyle = 0x80;

inline constexpr std::string_view kUsbCableFailedMessage = "Failed to initialise USB cable!";
inline constexpr std::string_view kNotConnectedRow = "GBA not connected";
inline constexpr std::string_view kCannotCommunicateMessage =
    "Unable to communicate with GBA. Please check:\n1. Your USB cable is connected.\n2. The cheat cartridge is in "
    "the GBA.\n3. The switch on the cheat cartridge is 'on'\n4. The GBA is switched on.";
inline constexpr std::string_view kCorruptDatabaseMessage = "GBA cheat database is corrupt";
inline constexpr std::string_view kCorruptDatabaseCaption = "CRC Failure";
inline constexpr std::string_view kTooBigMessage =
    "Cheat File is too big to fit on GBA\nPlease delete some unwanted games\nand try again";
inline constexpr std::string_view kNotWrittenMessage =
    "The cheats could not be written to the GBA\nPlease check your cable connections and try again";
inline constexpr std::string_view kNotBuiltMessage = "The cheats could not be prepared for the GBA";
inline constexpr std::string_view kSaveChangesQuestion = "OK to Save changes made to GBA?";
inline constexpr std::string_view kRomTimestampSetting = "ROM timestamp";

// How the firmware update of a save to the cartridge ended.
enum class FirmwareOutcome {
  Updated,  // flash programming started: the program ends
  Failed,   // the update broke off after it had begun: the program ends
  NotDone,  // not compared, or not newer: the plain cheat upload follows
  Refused,  // nothing flashed and the program goes on (see FirmwareRefusal)
  // The flash was programmed but does not hold the image: the image stays pending so that it
  // can be sent again, and the program goes on.
  NotVerified,
};

enum class FirmwareRefusal {
  None,
  CheatsTooBig,   // the cheats do not fit the cheat area: nothing more is done, the firmware stays
  ImageDamaged,   // the image is not a whole firmware: it is dropped, the plain upload follows
  NotKept,        // the present firmware could not be read back and kept: as CheatsTooBig
};

// The firmware kept before an update: <data root>/firmware/firmware-YYYY-MM-DD-HHMMSS.bin (local
// time; "-2" and so on after it when that name is taken).
inline constexpr std::string_view kKeptFirmwareFolder = "firmware";
inline constexpr std::string_view kFirmwareNotKeptMessage =
    "The firmware on the cartridge could not be read back and kept, so the update was not installed";

inline constexpr std::string_view kCheatsDamagedQuestion =
    "The cheat database on the GBA is damaged: it does not read back as it was sent\n\nWrite it to the GBA again?";
inline constexpr std::string_view kCheatsDamagedMessage =
    "The cheat database on the GBA is damaged: it does not read back as it was sent\nPlease check your cable "
    "connections and save to the GBA again";

// Damaged: the upload went through, but the cheat area does not read back as the image sent
// (or could not be read back).
enum class UpdateCheatsResult { Written, TooBig, Failed, Damaged };

// The progress dialog's line while the flash is programmed.
inline constexpr std::string_view kUpdatingFirmwareTitle = "Updating the cartridge firmware";

// What a save to the cartridge offers before it flashes a pending firmware.
struct FirmwareOffer {
  FirmwareVersion present;  // the cartridge's firmware now
  FirmwareVersion offered;  // the pending image's
  // The folder the present firmware is kept in before the flash; empty when none is kept.
  std::filesystem::path keptIn;
};

// What one save to the cartridge did.
struct SaveResult {
  bool ran = false;  // false: not connected, or busy
  bool written = false;  // and read back whole
  bool usageRead = false;  // the cheat memory usage after the write arrived
  std::optional<FirmwareOutcome> firmware;
  FirmwareRefusal refusal = FirmwareRefusal::None;
};

// What the services talk through; all references outlive the services.
struct CartridgeEnvironment {
  link::CartridgeLink& link;
  platform::Ui& ui;
  platform::SettingsStore& settings;
  platform::ListView& cartridgePane;  // list 2
  platform::ListView& statsPane;      // list 5
  cheats::CheatDatabase& cartridgeCheats;
  ProgressDisplay* progress = nullptr;
  std::function<void()> redrawMemoryBar;  // after cheat_memory_percent changed
  std::function<void()> repaint;          // after the cartridge pane was refilled
  std::function<void()> requestQuit;      // a firmware update ended the run
  // In the save view the window shows the cartridge's save instead of its cheats: when set, it
  // is asked after the connect step, and a true answer (the save was shown) ends the refresh.
  std::function<bool()> showCartridgeSave;
  // The data root: before a firmware update flashes, the cartridge's present firmware is read
  // back and kept in its folder "firmware" (kKeptFirmwareFolder), so that the update can be
  // undone. Empty: nothing is kept.
  std::filesystem::path dataRoot{};
  // Asked before a pending firmware is flashed, as the first question of the save; false
  // postpones the update: the cheats alone are written and the firmware stays pending. Empty:
  // the update goes ahead unasked.
  std::function<bool(const FirmwareOffer&)> confirmFirmware{};
};

class CartridgeServices {
 public:
  CartridgeServices(CartridgeSession& session, CartridgeEnvironment environment)
      : session_(session), env_(std::move(environment)) {}

  CartridgeSession& session() { return session_; }

  // Start-up: the presence scan, the cable, then the cartridge pane.
  void startUp();
  // Creates device_link; false, after telling the user, when the port did not open.
  bool createDeviceLink();
  // The connect step; false after it has emptied the pane and told the user.
  bool ensure_connected();

  // Connects, then fills the cartridge pane: from the held copy, or by reading the cartridge's
  // image (once per run). False when nothing could be shown.
  bool refresh_cartridge_pane();
  // Writes cartridgeCheats (and a pending firmware first) to the cartridge.
  SaveResult save_to_cartridge();
  // Asks before leaving the cartridge view or closing, when modified.
  void confirm_save_changes();

  // 0x78: capacity reply, then the length and the image (or a length of 0 when too big).
  UpdateCheatsResult GBA_UpdateCheats(std::span<const uint8_t> image);
  // The firmware update of a save to the cartridge; see FirmwareOutcome.
  FirmwareOutcome flash_firmware(std::vector<uint8_t> image, std::span<const uint8_t> cheat_image,
                                 FirmwareRefusal& refusal);
  // Where the firmware was kept before the last update of this run; empty when none was.
  const std::filesystem::path& keptFirmware() const { return keptFirmware_; }

  // The OS reported a device removal (on the user-interface thread: a backend that notices on
  // a thread of its own posts the notice there first).
  void cableRemoved(const platform::UsbDeviceInfo& device);
  // The release at exit: 0x7A unless a firmware update ended the run, then the cable closes.
  // The screen is handed back when connected, and also after a connect step that locked it but
  // failed. The window runs it after stopping its status timer and saving the PC database, and
  // withdraws its device-change subscription after it. False when the screen was to be handed
  // back and the cartridge did not take the command.
  bool shutDown();

 private:
  bool readCartridgeImage();
  // The upload, then the cheat area read back by its CRC.
  UpdateCheatsResult writeCheats(std::span<const uint8_t> image);
  // An upload after which the cartridge answers nothing may have left it waiting for image
  // bytes: fills what it can still be waiting for.
  void completeUpload();
  void showCopy();
  bool pauseGame();
  void resumeGame();
  // Sends the image into a console buffer, has the flash programmed from it and reads the flash
  // back by its CRC.
  enum class FlashAttempt { NotStarted, Damaged, Verified };
  FlashAttempt writeFirmware(std::span<const uint8_t> image);
  // Pauses the game, reads the global-offset table and the information block, resumes.
  bool readCartridgeFirmware(std::vector<uint8_t>& table, std::vector<uint8_t>& info);
  // Reads the cartridge's flash (`length` bytes) and writes it into the kept-firmware folder.
  bool keepFirmware(uint32_t length);

  CartridgeSession& session_;
  CartridgeEnvironment env_;
  std::filesystem::path keptFirmware_;
  // What the cartridge's firmware said of itself before an update of this run left the flash
  // not holding the image sent.
  struct DamagedFlash {
    std::vector<uint8_t> table;
    std::vector<uint8_t> info;
  };
  std::optional<DamagedFlash> damagedFlash_;
  // The cheat area's capacity as the last upload's reply gave it; none when it did not arrive.
  std::optional<uint32_t> lastCapacity_;
};

}  // namespace tovrik::cartridge
