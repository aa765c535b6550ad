/*
 * Lists the saves on the PC and moves saves between that list and the cartridge. build scans <data
 * root>/saves into rows_, a flat sequence in which each group row is followed by its save rows.
 * refreshList gives list positions to group rows, and to save rows only under an expanded group.
 * Selections, paths and edits map a list position back to a row, and a save row to the nearest
 * group row above it. Backups pass through the working file and get their comment before
 * SaveFile::write stores them. Restores check the file and the game, may keep the cartridge's
 * current save, then write inside one TransferHold.
 */
#include "saves/save_library.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <system_error>
#include <utility>

#include "app/atomic_file.h"
#include "app/local_time.h"
#include "app/clean_name.h"
#include "app/rename_no_replace.h"
#include "platform/list_view.h"
#include "platform/settings_store.h"
#include "platform/ui.h"
#include "saves/save_cartridge.h"
#include "saves/save_display.h"
#include "saves/save_file.h"

namespace tovrik::saves {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// The entries of a folder, folders or files, sorted by name byte-wise so that every machine
// lists them alike. A file being written (or left by a write that was killed) is not a save.
std::vector<std::string> entriesOf(const std::filesystem::path& folder, bool folders) {
  std::vector<std::string> names;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  // Iteration stops at the first error and keeps the names read so far; a missing folder yields an
  // empty list.
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kindError;
    std::string name = it->path().filename().string();
    // An entry whose kind cannot be read counts as not a directory. Only files are filtered by the
    // temporary-name test; folders are always listed.
    if (it->is_directory(kindError) == folders && (folders || !app::isTemporaryFileName(name))) {
      names.push_back(std::move(name));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Compares only the last four characters, folding ASCII capitals: "Game.QBK" gives "Game",
// "a.qbk.qbk" gives "a.qbk", "Game.qbkx" and names shorter than the extension are returned
// unchanged.
std::string withoutTrailingExtension(std::string name) {
  if (name.size() >= kSaveExtension.size()) {
    const size_t start = name.size() - kSaveExtension.size();
    bool match = true;
    for (size_t i = 0; i < kSaveExtension.size() && match; ++i) {
      char c = name[start + i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      match = c == kSaveExtension[i];
    }
    if (match) name.resize(start);
  }
  return name;
}

void stopMessage(platform::Ui& ui, std::string_view text, std::string_view caption) {
  ui.messageBox(text, caption, MessageIcon::Stop, MessageButtons::Ok);
}

// "2024-05-01 103000": the local date and time, in a fixed form whatever the locale.
std::string stampNow() { return app::localTimeText("%Y-%m-%d %H%M%S"); }

// The transfers between construction and destruction are one for the user.
class TransferHold {
 public:
  // Beginning in the constructor and ending in the destructor means every early return of the
  // holder's scope still ends the transfers.
  explicit TransferHold(SaveCartridge& cartridge) : cartridge_(cartridge) { cartridge_.beginTransfers(); }
  ~TransferHold() { cartridge_.endTransfers(); }
  TransferHold(const TransferHold&) = delete;
  TransferHold& operator=(const TransferHold&) = delete;

 private:
  SaveCartridge& cartridge_;
};

}  // namespace

bool backupBeforeRestore(const platform::SettingsStore* settings) {
  // Keeping a copy is on unless a settings store exists and holds exactly "0" for the setting.
  return !settings || settings->get(kBackupBeforeRestoreSetting) != "0";
}

// The game title in the header of a group's first readable save; empty when there is none.
static std::string groupTitle(const std::filesystem::path& folder, const std::vector<std::string>& files) {
  // Files whose header cannot be read whole are skipped, so one damaged file does not hide the
  // title of the others.
  for (const std::string& file : files) {
    HeaderBytes header;
    if (SaveFile::readHeader(folder / file, header)) return SaveHeader::parse(header).titleText();
  }
  return {};
}

// Groups come back sorted, each with its files sorted; an empty group folder is still a group,
// with no files.
std::vector<LibraryGroup> scanLibrary(const std::filesystem::path& savesFolder) {
  std::vector<LibraryGroup> groups;
  for (std::string& group : entriesOf(savesFolder, /*folders=*/true)) {
    std::vector<std::string> files = entriesOf(savesFolder / group, /*folders=*/false);
    groups.push_back({std::move(group), std::move(files)});
  }
  return groups;
}

// Steps in order: refuse an unwritable group, prepare the working file, let the cartridge back up
// into it, read it back, put the comment into its header, and store it with SaveFile::write.
bool storeBackup(const std::filesystem::path& applicationFolder, SaveCartridge& cartridge, platform::Ui& ui,
                 std::string_view group, std::string_view name, std::string_view comment, bool replace) {
  // Refused before the transfer, which would be for nothing.
  std::string refused;
  // The folder checked is the parent of the cleaned path, the same folder write will use.
  if (!SaveFile::groupWritable(SaveFile::pathOf(applicationFolder, group, name).parent_path(), &refused)) {
    stopMessage(ui, refused, "Error");
    return false;
  }
  const std::filesystem::path working = SaveFile::workingFile(applicationFolder);
  {
    std::error_code ec;
    std::filesystem::create_directories(working.parent_path(), ec);
    // The working file is ours: a symbolic link in its place is removed, never written through.
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(working, ec))) std::filesystem::remove(working, ec);
    // Truncating empties any earlier backup left in the working file and shows the file can be
    // created before the cartridge is asked for anything.
    std::ofstream empty(working, std::ios::binary | std::ios::trunc);
    if (!empty) {
      stopMessage(ui, "Unable To Open $$$.tmp file", "Error");
      return false;
    }
  }
  if (!cartridge.backupSave(working)) {
    stopMessage(ui, kTransferError, "Error");
    return false;
  }
  std::vector<uint8_t> bytes;
  // A result larger than the largest save file, or shorter than a header, counts as a failed
  // transfer.
  if (!app::readWholeFile(working, bytes, nullptr, kLargestSaveFileBytes) || bytes.size() < kHeaderSize) {
    stopMessage(ui, kTransferError, "Error");
    return false;
  }
  HeaderBytes header;
  // Only the comment area changes; the rest of the header and all the data stay as the cartridge
  // wrote them.
  std::copy_n(bytes.begin(), kHeaderSize, header.begin());
  setHeaderComment(header, comment);
  std::copy(header.begin(), header.end(), bytes.begin());
  return SaveFile::write(applicationFolder, group, name, bytes, ui, replace);
}

RestoreOptions restoreOptions(const platform::SettingsStore* settings, const std::filesystem::path& applicationFolder,
                              std::filesystem::path* keptAs) {
  RestoreOptions options;
  // keepIn is set only when keeping is on, so an unset keepIn means nothing is kept; keptAs may be
  // null.
  if (backupBeforeRestore(settings)) options.keepIn = applicationFolder;
  options.keptAs = keptAs;
  return options;
}

bool keepSaveBeforeRestore(SaveCartridge& cartridge, platform::Ui& ui, const SaveHeader& replacing,
                           std::string_view replacedBy, const RestoreOptions& options,
                           const CartridgeSave* answered) {
  constexpr uint32_t kOneMegabitFlash = 6;
  // Returns true when the restore may go ahead. Nothing is kept when keeping is off or the save
  // being restored is of type 6.
  if (!options.keepIn || replacing.saveType == kOneMegabitFlash) return true;
  // An unanswered question is no licence to write without a copy.
  CartridgeSave asked;
  // An answer the caller already has is reused; otherwise the cartridge is asked now, and a failed
  // question stops the restore.
  if (!answered && !cartridge.getSaveInfo(asked)) {
    stopMessage(ui, kNotKeptMessage, "Error");
    return false;
  }
  const CartridgeSave& inserted = answered ? *answered : asked;
  // Type 0 means no save on the cartridge, so there is nothing to keep.
  if (inserted.saveType == 0) return true;
  if (inserted.gameId != replacing.gameId) {
    stopMessage(ui, kNotForThisGame, "Error");
    return false;
  }
  // A name no save of the group has yet, so that nothing is asked and nothing replaced.
  const std::filesystem::path& root = *options.keepIn;
  const std::string stamped = std::string(kKeptNamePrefix) + stampNow();
  std::string name = stamped;
  std::error_code ec;
  // If "<prefix>2024-05-01 103000" is taken, the loop tries the same name plus " 2", then " 3",
  // until no such path exists. The check uses pathOf, so it sees the same cleaned path storeBackup
  // will write.
  for (int n = 2; std::filesystem::exists(SaveFile::pathOf(root, inserted.title, name), ec); ++n) {
    name = stamped + " " + std::to_string(n);
  }
  const std::string comment = "The save on the cartridge before " + std::string(replacedBy) + " was restored";
  // replace stays false; the name is free, so no overwrite question is shown.
  if (!storeBackup(root, cartridge, ui, inserted.title, name, comment)) {
    stopMessage(ui, kNotKeptMessage, "Error");
    return false;
  }
  // keptAs receives the path the copy was stored at, for the caller to list it.
  if (options.keptAs) *options.keptAs = SaveFile::pathOf(root, inserted.title, name);
  return true;
}

bool restoreFile(const std::filesystem::path& path, SaveCartridge& cartridge, platform::Ui& ui,
                 const RestoreOptions& options) {
  std::error_code ec;
  // The path must name a regular file that opens for reading.
  if (path.empty() || !std::filesystem::is_regular_file(path, ec) || !std::ifstream(path, std::ios::binary)) {
    ui.messageBox("Internal error locating game", "Error", MessageIcon::None, MessageButtons::Ok);
    return false;
  }
  // A damaged file is refused before anything goes to the cartridge.
  LoadedSave file;
  std::string error;
  if (!SaveFile::load(path, file, &error) || !checkRestorable(file, path, &error)) {
    stopMessage(ui, error, "Error");
    return false;
  }
  CartridgeSave inserted;
  const bool answered = cartridge.getSaveInfo(inserted);
  // The identifier the file was backed up from must match the inserted game's before anything is
  // kept or written.
  if (file.fields().gameId != inserted.gameId) {
    stopMessage(ui, kNotForThisGame, "Error");
    return false;
  }
  // The hold spans keeping the old save and writing the new one, so both are one transfer for the
  // user.
  TransferHold hold(cartridge);
  if (!keepSaveBeforeRestore(cartridge, ui, file.fields(), path.filename().string(), options,
                             answered ? &inserted : nullptr)) {
    return false;
  }
  if (!cartridge.restoreSave(file.data, file.header)) {
    stopMessage(ui, kTransferError, "Error");
    return false;
  }
  return true;
}

SaveLibrary::SaveLibrary(std::filesystem::path applicationFolder, platform::Ui& ui, platform::ListView& pcPane,
                         SaveCartridge& cartridge, platform::SettingsStore* settings)
    : applicationFolder_(std::move(applicationFolder)),
      ui_(ui),
      pcPane_(pcPane),
      cartridge_(cartridge),
      settings_(settings) {}

void SaveLibrary::build() {
  // Rebuilding clears every Expanded flag, so all groups start collapsed; only group rows get list
  // positions here.
  rows_.Clear();
  pcPane_.clear();
  uint32_t position = 0;
  for (const LibraryGroup& group : scanLibrary(SaveFile::savesFolder(applicationFolder_))) {
    SaveRow& row = rows_.Append();
    row.flags = KindSaveGroup;
    row.text = group.name;
    // The group shows the title from the first readable save header in its folder.
    row.shownText = groupDisplayName(group.name, groupTitle(SaveFile::savesFolder(applicationFolder_) / group.name,
                                                           group.files));
    row.setListPosition(position++);
    pcPane_.append(row.shownText, kGroupStyle);
    for (const std::string& file : group.files) {
      SaveRow& save = rows_.Append();
      save.flags = KindSaveEntry | cheats::kNotShown;
      // text is the name without ".qbk" (what findGroup-free lookups and editSave compare);
      // fileName is the real file name that pathOfRow joins.
      save.text = displayName(file);
      save.shownText = saveDisplayName(file);
      save.fileName = file;
    }
  }
}

void SaveLibrary::refreshList() {
  // Positions stay dense: with group A expanded and holding two saves, then group B, A gets 0, its
  // saves 1 and 2, and B gets 3.
  std::lock_guard guard(rows_.mutex());
  const int top = pcPane_.topRow();
  pcPane_.clear();
  uint32_t position = 0;
  bool groupOpen = false;
  for (uint32_t i = 0; i < rows_.Count(); ++i) {
    SaveRow& row = rows_.At(i);
    if (row.is(KindSaveGroup)) {
      groupOpen = row.is(Expanded);
      row.setListPosition(position++);
      pcPane_.append(row.shownText, kGroupStyle);
    } else if (groupOpen) {
      row.setListPosition(position++);
      pcPane_.append(row.shownText, kSaveStyle);
    } else {
      // Hidden rows get kNotShown, which rowAtListPosition never matches.
      row.setListPosition(cheats::kNotShown);
    }
  }
  // The earlier top row is restored so the view does not jump when groups open or close.
  pcPane_.setTopRow(top);
}

// text of a group row is its folder name, so callers must clean a title with the same cleaner
// settings before searching.
int SaveLibrary::findGroup(std::string_view cleanTitle) {
  for (uint32_t i = 0; i < rows_.Count(); ++i) {
    const SaveRow& row = rows_.At(i);
    if (row.is(KindSaveGroup) && row.text == cleanTitle) return static_cast<int>(i);
  }
  return -1;
}

// Returns the group's row index, or -1 when the cartridge reports no title or no group matches.
// select only sets Expanded; the pane changes only when scroll is set.
int SaveLibrary::openGroupOfInsertedGame(bool select, bool scroll) {
  CartridgeSave save;
  cartridge_.getSaveInfo(save);
  if (save.title.empty()) return -1;
  const int index = findGroup(app::cleanedName(save.title, false, false));
  if (index < 0) return -1;
  SaveRow& group = rows_.At(static_cast<uint32_t>(index));
  if (select) group.flags |= Expanded;
  if (scroll) {
    refreshList();
    pcPane_.ensureVisible(static_cast<int>(group.listPosition()));
  }
  return index;
}

// build collapses every group, so only the group just written ends up open and scrolled into view.
void SaveLibrary::afterWrite(std::string_view group) {
  build();
  const int index = findGroup(app::cleanedName(std::string(group), false, false));
  if (index >= 0) rows_.At(static_cast<uint32_t>(index)).flags |= Expanded;
  refreshList();
  if (index >= 0) pcPane_.ensureVisible(static_cast<int>(rows_.At(static_cast<uint32_t>(index)).listPosition()));
}

void SaveLibrary::showCartridgeSave(platform::ListView& cartridgePane) {
  cartridgePane.clear();
  cartridgeRows_.Clear();
  CartridgeSave save;
  cartridge_.getSaveInfo(save);
  // Exactly one row is always added; with no save it is a group-kind row, never a save entry.
  SaveRow& row = cartridgeRows_.Append();
  if (save.saveType != 0) {
    row.flags = KindSaveEntry;
    row.text = save.title;
    row.setListPosition(static_cast<uint32_t>(cartridgePane.append(row.text, kCartridgeSaveStyle)));
  } else {
    row.flags = KindSaveGroup;
    row.text = std::string(kNoSavegameDetected);
    row.setListPosition(static_cast<uint32_t>(cartridgePane.append(row.text, kNoSaveStyle)));
  }
}

bool SaveLibrary::backupToPc(SaveOutcome* outcome) {
  CartridgeSave save;
  cartridge_.getSaveInfo(save);
  if (save.saveType == 0) {
    stopMessage(ui_, "No savegame detected on cartridge", "Nothing to copy");
    return false;
  }
  const platform::EditSaveGameResult dialog = ui_.editSaveGame("", "");
  if (dialog.cancelled) return false;

  // On failure storeBackup has already shown its message.
  if (!storeBackup(applicationFolder_, cartridge_, ui_, save.title, dialog.name, dialog.comment)) return false;
  afterWrite(save.title);
  if (outcome) *outcome = {save.title, saveDisplayName(dialog.name), {}};
  return true;
}

bool SaveLibrary::restoreToCartridge(SaveOutcome* outcome) {
  // Only save rows count; the confirmation comes before the check for more than one save.
  std::vector<uint32_t> selected = selectedRowIndexes();
  std::vector<uint32_t> saves;
  for (uint32_t index : selected) {
    if (rows_.At(index).is(KindSaveEntry)) saves.push_back(index);
  }
  if (saves.empty()) return false;
  if (ui_.messageBox("Are you sure?", "Copy Savegame", MessageIcon::Stop, MessageButtons::OkCancel) !=
      MessageAnswer::Ok) {
    return false;
  }
  if (saves.size() > 1) {
    ui_.messageBox("Please select only one save for transfer to GBA", "Error", MessageIcon::None, MessageButtons::Ok);
    // Groups among the selection are opened so the user sees which saves were picked.
    for (uint32_t index : selected) {
      SaveRow& row = rows_.At(index);
      if (row.is(KindSaveGroup)) row.flags |= Expanded;
    }
    refreshList();
    return false;
  }
  std::filesystem::path kept;
  const RestoreOptions options = restoreOptions(settings_, applicationFolder_, &kept);
  // Name and path are taken before afterWrite rebuilds rows_, which changes every row index.
  const std::string restoredName = rows_.At(saves.front()).shownText;
  const std::filesystem::path restoredPath = pathOfRow(saves.front());
  const bool restored = restoreFile(restoredPath, cartridge_, ui_, options);
  // A copy can be kept even when the restore then fails, so it is listed before the result is
  // checked.
  if (!kept.empty()) {
    // The kept save is listed at once, in its group opened, and the restored one stays selected.
    afterWrite(kept.parent_path().filename().string());
    for (uint32_t i = 0; i < rows_.Count(); ++i) {
      // The restored save is found again by its path, and selected only if its group is open.
      if (pathOfRow(i) == restoredPath && rows_.At(i).listPosition() != cheats::kNotShown) {
        pcPane_.setSelected(static_cast<int>(rows_.At(i).listPosition()), true);
      }
    }
  }
  if (!restored) return false;
  if (outcome) {
    *outcome = {{}, restoredName, kept.empty() ? std::string() : saveDisplayName(kept.filename().string())};
  }
  return true;
}

std::vector<uint32_t> SaveLibrary::selectedSaves() {
  std::vector<uint32_t> saves;
  for (uint32_t index : selectedRowIndexes()) {
    if (rows_.At(index).is(KindSaveEntry)) saves.push_back(index);
  }
  return saves;
}

// Changes the comment first, then the name; when the rename fails, the new comment is still saved.
void SaveLibrary::editSave(uint32_t rowIndex) {
  if (rowIndex >= rows_.Count() || !rows_.At(rowIndex).is(KindSaveEntry)) return;
  const std::string oldName = rows_.At(rowIndex).text;
  const std::filesystem::path path = pathOfRow(rowIndex);
  std::error_code ec;
  if (path.empty() || !std::filesystem::is_regular_file(path, ec)) return;
  HeaderBytes header;
  std::string error;
  if (!SaveFile::groupWritable(path.parent_path(), &error) || !SaveFile::readHeader(path, header, &error)) {
    stopMessage(ui_, error, "Error");
    return;
  }
  const platform::EditSaveGameResult dialog = ui_.editSaveGame(oldName, headerComment(header));
  if (dialog.cancelled) return;
  setHeaderComment(header, dialog.comment);
  if (!SaveFile::rewriteHeader(path, header)) {
    stopMessage(ui_, kUnableToWrite, "Error");
    return;
  }
  // The typed name is cleaned and a trailing ".qbk" in any case dropped, so "Old.QBK" compares
  // equal to "Old".
  const std::string newName = withoutTrailingExtension(app::cleanedName(dialog.name, false, false));
  if (!newName.empty() && newName != oldName) {
    // Never over another save: with the name taken, both files stay as they were.
    app::renameNoReplace(path, path.parent_path() / (newName + std::string(kSaveExtension)));
  }
  build();
  // After the rebuild the inserted game's group is opened, not necessarily the edited save's.
  openGroupOfInsertedGame(true, true);
}

void SaveLibrary::deleteSelected() {
  // The question comes first, as the delete command always asks it.
  const std::vector<uint32_t> selected = selectedRowIndexes();
  if (ui_.messageBox("OK to permenantly delete all selected items?", "Delete", MessageIcon::None,
                     MessageButtons::OkCancel) != MessageAnswer::Ok) {
    return;
  }
  const std::filesystem::path saves = SaveFile::savesFolder(applicationFolder_);
  for (uint32_t index : selected) {
    const SaveRow row = rows_.At(index);
    std::error_code ec;
    std::string refused;
    if (row.is(KindSaveEntry)) {
      const std::filesystem::path path = pathOfRow(index);
      if (path.empty()) continue;
      if (!SaveFile::groupWritable(path.parent_path(), &refused)) {
        stopMessage(ui_, refused, "Error");
        continue;
      }
      // A file that cannot be removed is left without a message.
      std::filesystem::remove(path, ec);
    } else if (row.is(KindSaveGroup)) {
      // remove() takes a folder only when it is empty.
      const std::filesystem::path folder = saves / row.text;
      if (!SaveFile::groupWritable(folder, &refused)) {
        stopMessage(ui_, refused, "Error");
      } else if (!std::filesystem::is_directory(folder, ec) || !std::filesystem::remove(folder, ec)) {
        stopMessage(ui_, "Game Folder Is Not Empty, Unable To Delete", "Error");
      }
    }
  }
  const int top = pcPane_.topRow();
  build();
  openGroupOfInsertedGame(true, true);
  // The earlier top row is put back after openGroupOfInsertedGame may have scrolled.
  pcPane_.setTopRow(top);
}

void SaveLibrary::showDetails(platform::ListView& detailsPanel) {
  detailsPanel.clear();
  const std::vector<uint32_t> selected = selectedRowIndexes();
  // Details appear only for exactly one selected save row; otherwise the panel stays empty.
  if (selected.size() != 1 || !rows_.At(selected.front()).is(KindSaveEntry)) return;
  HeaderBytes header;
  const std::filesystem::path path = pathOfRow(selected.front());
  if (path.empty() || !SaveFile::readHeader(path, header)) return;
  std::error_code ec;
  const auto written = std::filesystem::last_write_time(path, ec);
  // A write time that cannot be read is passed on as 0.
  const std::time_t writtenAt =
      ec ? std::time_t{0}
         : std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
  for (const std::string& line : saveDetailLines(header, writtenAt)) detailsPanel.append(line, 0);
}

void SaveLibrary::activateRow(uint32_t listPosition) {
  const int index = rowAtListPosition(listPosition);
  if (index < 0) return;
  SaveRow& row = rows_.At(static_cast<uint32_t>(index));
  if (!row.is(KindSaveGroup)) return;
  // Toggling Expanded on a group row opens or closes it; save rows are ignored.
  row.flags ^= Expanded;
  refreshList();
}

std::filesystem::path SaveLibrary::pathOfRow(uint32_t rowIndex) {
  // Out-of-range and non-save rows give an empty path, which callers test.
  if (rowIndex >= rows_.Count() || !rows_.At(rowIndex).is(KindSaveEntry)) return {};
  const int group = groupOf(rowIndex);
  if (group < 0) return {};
  return SaveFile::savesFolder(applicationFolder_) / rows_.At(static_cast<uint32_t>(group)).text /
         rows_.At(rowIndex).fileName;
}

int SaveLibrary::rowAtListPosition(uint32_t position) {
  if (position == cheats::kNotShown) return -1;
  for (uint32_t i = 0; i < rows_.Count(); ++i) {
    if (rows_.At(i).listPosition() == position) return static_cast<int>(i);
  }
  return -1;
}

int SaveLibrary::groupOf(uint32_t rowIndex) {
  // i starts one above rowIndex and is tested before each decrement, so rows rowIndex down to 0
  // are visited without wrapping; a group row returns itself.
  for (uint32_t i = rowIndex + 1; i-- > 0;) {
    if (rows_.At(i).is(KindSaveGroup)) return static_cast<int>(i);
  }
  return -1;
}

std::vector<uint32_t> SaveLibrary::selectedRowIndexes() {
  std::vector<uint32_t> indexes;
  for (int position : pcPane_.selectedRows()) {
    if (position < 0) continue;
    const int index = rowAtListPosition(static_cast<uint32_t>(position));
    if (index >= 0) indexes.push_back(static_cast<uint32_t>(index));
  }
  // Sorting and removing duplicates gives ascending row order, so a group's row comes before its
  // saves' rows.
  std::sort(indexes.begin(), indexes.end());
  indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
  return indexes;
}

}  // namespace tovrik::saves
