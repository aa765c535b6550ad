#pragma once
// The save library: the group folders under <data root>/saves/ and the save files in them, shown
// in the PC pane of the save view as one row per group and, below an opened group, one row per
// save. It carries out the save view's commands: back up the console's save, restore a save,
// edit a save's name and comment, delete saves and empty groups, show a save's comment.
//
// The rows are cheat rows with the library's own kind bits; each save row also keeps the real
// name of its file, so a "SAVE.QBK" is opened as such.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/locked_list.h"
#include "cheats/cheat_row.h"

namespace tovrik::platform {
class ListView;
class SettingsStore;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::saves {

class SaveCartridge;
struct CartridgeSave;
struct SaveHeader;

using cheats::RowFlags;
inline constexpr RowFlags KindSaveEntry = 0x00400000;
inline constexpr RowFlags KindSaveGroup = 0x00800000;
inline constexpr RowFlags Expanded = cheats::Expanded;

inline constexpr uint8_t kGroupStyle = 0x70;      // image 7, indent 0
inline constexpr uint8_t kSaveStyle = 0x01;       // image 0, indent 1
inline constexpr uint8_t kCartridgeSaveStyle = 0x00;
inline constexpr uint8_t kNoSaveStyle = 0x80;     // image 8

inline constexpr std::string_view kNoSavegameDetected = "No savegame detected";
inline constexpr std::string_view kTransferError = "Error transferring savegame";

// Before a restore replaces the save on the cartridge, that save is backed up into the library,
// so that the restore can be undone: in the group of the game in the console, named "before
// restore" and the date and time. The setting turns it off with "0"; it is on otherwise.
inline constexpr std::string_view kBackupBeforeRestoreSetting = "BackupBeforeRestore";
inline constexpr std::string_view kKeptNamePrefix = "before restore ";
inline constexpr std::string_view kNotKeptMessage =
    "The save on the cartridge could not be kept in the save library, so nothing was restored.\n"
    "(The setting BackupBeforeRestore=0 restores without keeping it.)";
inline constexpr std::string_view kNotForThisGame = "This save game is not for the current\ngame inserted in the GBA";
// Whether restores keep the save they replace; without settings they do.
bool backupBeforeRestore(const platform::SettingsStore* settings);

// The library on disk: each group folder under the saves folder with the files in it, both
// sorted by name byte-wise (the file system's own order differs between machines).
struct LibraryGroup {
  std::string name;
  std::vector<std::string> files;  // real file names
};
std::vector<LibraryGroup> scanLibrary(const std::filesystem::path& savesFolder);

// The backup after the user named it: the working file is emptied, the cartridge reads the
// save into it, the comment goes into its header and it is stored as `name` in `group`. Every
// failure shows its message; false also when the user kept an existing save of that name.
// With `replace` the user has already agreed to replace a save of that name.
bool storeBackup(const std::filesystem::path& applicationFolder, SaveCartridge& cartridge, platform::Ui& ui,
                 std::string_view group, std::string_view name, std::string_view comment, bool replace = false);

struct RestoreOptions {
  // The data root whose library keeps the save that the restore replaces; none: it is not kept.
  std::optional<std::filesystem::path> keepIn;
  // The kept save's path, when one was kept.
  std::filesystem::path* keptAs = nullptr;
};

// The options of a restore under `applicationFolder` as "BackupBeforeRestore" asks.
RestoreOptions restoreOptions(const platform::SettingsStore* settings, const std::filesystem::path& applicationFolder,
                              std::filesystem::path* keptAs = nullptr);

// The one step before every write of a save onto the cartridge (a restore from the library or of
// a named file, a downloaded save): the save on the cartridge is backed up into the library of
// options.keepIn first, named "before restore" and the local date and time (never over another
// save, so nothing is asked), its comment naming `replacedBy`; its path goes to options.keptAs.
// Nothing needs keeping without options.keepIn, for a 1M FLASH save (which is never written) or
// when the cartridge reports no save. True when the write may go ahead; false, after the user was
// told, when nothing may be written: the cartridge did not answer its save information, holds
// another game than `replacing` is for, or its save could not be kept. `answered` is the save
// information the cartridge has just given for this restore; without it the step asks.
bool keepSaveBeforeRestore(SaveCartridge& cartridge, platform::Ui& ui, const SaveHeader& replacing,
                           std::string_view replacedBy, const RestoreOptions& options,
                           const CartridgeSave* answered = nullptr);

// The restore of one save file after the user confirmed it: the file must be a sound save file
// (a damaged one is refused, naming it, before anything is sent) of the game in the console.
// With options.keepIn the save on the cartridge is kept first (not for a 1M FLASH save, which is
// never written, nor when the cartridge reports no save); the backup and the restore are one
// transfer for the user. Every failure shows its message.
bool restoreFile(const std::filesystem::path& path, SaveCartridge& cartridge, platform::Ui& ui,
                 const RestoreOptions& options = {});

// What a backup or a restore did, for the window's confirmation: the game's title (backups),
// the save's name and the name of the save kept before a restore, as the list shows them.
struct SaveOutcome {
  std::string title;
  std::string saveName;
  std::string keptName;
};

struct SaveRow : cheats::CheatRow {
  std::string fileName;   // save rows: the file's name as found on disk
  std::string shownText;  // what the pane shows (saves/save_display.h); `text` is the folder's or file's
};

class SaveLibrary {
 public:
  // `settings` gives "BackupBeforeRestore"; without it restores keep the save they replace.
  SaveLibrary(std::filesystem::path applicationFolder, platform::Ui& ui, platform::ListView& pcPane,
              SaveCartridge& cartridge, platform::SettingsStore* settings = nullptr);

  // Rebuilds the rows from the folders, sorted by name, with every group closed.
  void build();
  // Shows every group row and the saves of opened groups; keeps the scroll position.
  void refreshList();
  // Finds the group of the game in the console; opens it (select) and shows it (scroll).
  // Returns its row index or -1.
  int openGroupOfInsertedGame(bool select, bool scroll);
  // After a save file was written into `group`: rebuild, open that group and show it.
  void afterWrite(std::string_view group);
  void showCartridgeSave(platform::ListView& cartridgePane);

  // True when the console's save was stored; `outcome` then names the game and the save.
  bool backupToPc(SaveOutcome* outcome = nullptr);
  // Restores the one selected save after "Are you sure?", keeping the save it replaces in the
  // library first unless "BackupBeforeRestore" is "0"; the kept save is listed at once. True
  // when the save was restored; `outcome` then names it and the kept one.
  bool restoreToCartridge(SaveOutcome* outcome = nullptr);
  // The selected save rows (groups left out), in row order.
  std::vector<uint32_t> selectedSaves();
  void editSave(uint32_t rowIndex);
  void deleteSelected();
  void showDetails(platform::ListView& detailsPanel);
  void activateRow(uint32_t listPosition);

  app::LockedList<SaveRow>& rows() { return rows_; }
  const std::filesystem::path& applicationFolder() const { return applicationFolder_; }
  // The path of the save row at `rowIndex` (its group folder and real file name).
  std::filesystem::path pathOfRow(uint32_t rowIndex);

 private:
  int rowAtListPosition(uint32_t position);
  int groupOf(uint32_t rowIndex);
  std::vector<uint32_t> selectedRowIndexes();
  int findGroup(std::string_view cleanTitle);

  std::filesystem::path applicationFolder_;
  platform::Ui& ui_;
  platform::ListView& pcPane_;
  SaveCartridge& cartridge_;
  platform::SettingsStore* settings_;
  app::LockedList<SaveRow> rows_;
  app::LockedList<SaveRow> cartridgeRows_;
};

}  // namespace tovrik::saves
