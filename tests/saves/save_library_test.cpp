/*
 * Drives SaveLibrary against a temporary data root, with a RecordingListView for the PC pane, a
 * FakeUi that records messages and hands out queued answers and dialog results, and a
 * ScriptedCartridge for the console. build reads the saves folder into a row list in which group
 * rows are shown and save rows start hidden. activateRow and openGroupOfInsertedGame reveal the
 * saves, and the backup, restore, edit, delete and details commands act on the pane's selection.
 * Restores first keep the console's save through keepSaveBeforeRestore, and no command may write
 * through a group folder that is a symbolic link.
 */
#include "saves/save_library.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"
#include "platform/virtual/memory_settings_store.h"
#include "save_test_helpers.h"

namespace tovrik::saves {
namespace {

using platform::MessageAnswer;
using platform::MessageIcon;
using testing::headerFor;
using testing::patternData;
using testing::saveFileBytes;
using tovrik::testing::FakeUi;
using tovrik::testing::RecordingListView;

// Renders the pane the way the tests compare it: a row in kSaveStyle is indented by two spaces and
// a group row is not, so a shown save "SAVE" reads "  SAVE".
std::vector<std::string> shownRows(const RecordingListView& view) {
  std::vector<std::string> out;
  for (const auto& row : view.rows) out.push_back((row.style == kSaveStyle ? "  " : "") + row.text);
  return out;
}

// A data root with two games' folders; the console holds POKEMON RUBY (id 0x0101).
class SaveLibraryOnDisk : public testing::TempDataRoot {
 protected:
  // Before each test, the inserted game's group holds two saves with id 0x0101, and a second group
  // holds one .txt-named file with id 0x0202. EMPTY holds no saves, and a $$$.tmp file sits
  // directly in the saves folder, where build must not list it as a group.
  void SetUp() override {
    TempDataRoot::SetUp();
    // Fields in order are save type 4, a title with a space, and game id 0x0101; the title is
    // cleaned to the underscore folder name that openGroupOfInsertedGame looks for.
    cartridge.inserted = {4, "POKEMON RUBY", 0x0101};
    putSave("POKEMON_RUBY", "Before_Gym.qbk", 0x0101, "first line\r\nsecond line");
    putSave("POKEMON_RUBY", "SAVE.QBK", 0x0101);
    putSave("ZELDA_MINISH", "notes.txt", 0x0202);
    std::filesystem::create_directories(saves() / "EMPTY");
    writeFile(saves() / "$$$.tmp", {1, 2, 3});
  }

  void putSave(const std::string& group, const std::string& file, uint32_t gameId, std::string comment = {},
               uint32_t type = 4) {
    // Writes a complete save of the given type: a header carrying the game id and comment, then
    // the type's full data size of pattern bytes seeded with the low byte of gameId, so 0x0101
    // gives seed 1.
    const uint32_t size = saveTypeDataSize(type);
    writeFile(saves() / group / file,
              saveFileBytes(headerFor(type, gameId, group, size, std::move(comment)), patternData(size, uint8_t(gameId))));
  }

  // Selects the shown rows with these texts.
  void select(std::initializer_list<std::string> texts) {
    // Clears the selection, then marks every row whose shown text matches each wanted text; a text
    // with no row fails the test instead of quietly selecting nothing.
    pcPane.clearSelection();
    for (const std::string& text : texts) {
      bool found = false;
      for (int i = 0; i < pcPane.count(); ++i) {
        if (pcPane.text(i) == text) {
          pcPane.setSelected(i, true);
          found = true;
        }
      }
      ASSERT_TRUE(found) << text;
    }
  }

  // Returns the first shown row with this text, or -1 when no such row is shown.
  int positionOf(const std::string& text) const {
    for (int i = 0; i < pcPane.count(); ++i) {
      if (pcPane.text(i) == text) return i;
    }
    return -1;
  }

  FakeUi ui;
  RecordingListView pcPane;
  testing::ScriptedCartridge cartridge;
  // Declared after ui, pcPane and cartridge, so those members are already constructed when the
  // library is built from them.
  SaveLibrary library{root, ui, pcPane, cartridge};
};

// Every folder under saves becomes a group row in byte order, so upper-case names come before
// "apple". The row list holds 7 entries: four groups plus three saves that have rows but no list
// position until their group opens.
TEST_F(SaveLibraryOnDisk, BuildListsGroupsSortedByNameWithTheirSavesHidden) {
  std::filesystem::create_directories(saves() / "apple");  // byte-wise: lower case after upper
  library.build();
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "ZELDA_MINISH", "apple"}));
  for (const auto& row : pcPane.rows) EXPECT_EQ(row.style, kGroupStyle);

  auto& rows = library.rows();
  ASSERT_EQ(rows.Count(), 7u);
  EXPECT_TRUE(rows.At(1).is(KindSaveGroup));
  EXPECT_EQ(rows.At(1).listPosition(), 1u);
  // The row keeps the file name without its extension and with underscores; the pane shows it with
  // spaces.
  EXPECT_EQ(rows.At(2).text, "Before_Gym");
  EXPECT_EQ(rows.At(3).text, "SAVE");
  EXPECT_EQ(rows.At(3).fileName, "SAVE.QBK");
  EXPECT_TRUE(rows.At(3).is(KindSaveEntry));
  EXPECT_EQ(rows.At(3).listPosition(), cheats::kNotShown);
  EXPECT_EQ(rows.At(5).text, "notes.txt");  // every file is a save, whatever its extension
}

// A save written while the program was killed leaves a temporary file beside the old one: it is
// no second copy of the save, and the next save written into the group removes it.
TEST_F(SaveLibraryOnDisk, FilesOfAKilledWriteAreNotSavesAndGoAtTheNextWrite) {
  const auto group = saves() / "POKEMON_RUBY";
  const std::vector<uint8_t> half(600, 0x5A);
  writeFile(group / ".Before_Gym.qbk.tmp-999999999-0123456789abcdef", half);  // no such process
  writeFile(group / "Before_Gym.qbk.tmp-0123456789abcdef", half);             // an earlier version's
  // Neither temporary file counts as a save: 6 rows means three groups and the three real saves.
  library.build();
  auto& rows = library.rows();
  ASSERT_EQ(rows.Count(), 6u);
  EXPECT_EQ(rows.At(2).fileName, "Before_Gym.qbk");
  EXPECT_EQ(rows.At(3).fileName, "SAVE.QBK");

  ASSERT_TRUE(SaveFile::write(root, "POKEMON RUBY", "After Gym", saveFileBytes(headerFor(4, 0x0101, "G", 8192),
                                                                               patternData(8192)), ui));
  // Listing and sorting the folder after the write shows After_Gym.qbk added and the dot-prefixed
  // leftover gone.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(group)) files.push_back(entry.path().filename().string());
  std::sort(files.begin(), files.end());
  // The earlier version's file is kept until it has been left alone for a while.
  EXPECT_EQ(files, (std::vector<std::string>{"After_Gym.qbk", "Before_Gym.qbk", "Before_Gym.qbk.tmp-0123456789abcdef",
                                             "SAVE.QBK"}));
}

TEST_F(SaveLibraryOnDisk, DoubleClickOnAGroupTogglesItsSavesAndKeepsTheScrollPosition) {
  library.build();
  // Toggling rebuilds the pane; the top row, set to 1 here, must be the same afterwards so the
  // scroll position is not lost.
  pcPane.top = 1;
  library.activateRow(uint32_t(positionOf("POKEMON_RUBY")));
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "  Before Gym", "  SAVE", "ZELDA_MINISH"}));
  EXPECT_EQ(pcPane.top, 1);
  library.activateRow(uint32_t(positionOf("SAVE")));  // a save row does nothing
  EXPECT_EQ(pcPane.count(), 5);
  library.activateRow(uint32_t(positionOf("POKEMON_RUBY")));
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "ZELDA_MINISH"}));
}

TEST_F(SaveLibraryOnDisk, OpensTheGroupOfTheGameInTheConsoleByItsCleanedTitle) {
  library.build();
  // The return value is the group's list position, 1, and lastEnsured shows the pane was asked to
  // bring that row into view.
  EXPECT_EQ(library.openGroupOfInsertedGame(true, true), 1);
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "  Before Gym", "  SAVE", "ZELDA_MINISH"}));
  EXPECT_EQ(pcPane.lastEnsured, 1);

  cartridge.inserted = {1, "METROID", 9};
  // Returns -1 when no group folder matches the inserted title, and also when the cartridge gives
  // an empty title.
  EXPECT_EQ(library.openGroupOfInsertedGame(true, true), -1);
  cartridge.inserted = {};  // no answer: no title
  EXPECT_EQ(library.openGroupOfInsertedGame(true, true), -1);
}

// A cartridge with a save shows its title in style 0x00; save type 0 shows a fixed text in style
// 0x80 instead.
TEST_F(SaveLibraryOnDisk, CartridgePaneShowsTheTitleOrNoSavegame) {
  RecordingListView pane;
  library.showCartridgeSave(pane);
  ASSERT_EQ(pane.count(), 1);
  EXPECT_EQ(pane.text(0), "POKEMON RUBY");
  EXPECT_EQ(pane.style(0), 0x00);
  cartridge.inserted = {0, "TETRIS", 3};
  library.showCartridgeSave(pane);
  ASSERT_EQ(pane.count(), 1);
  EXPECT_EQ(pane.text(0), "No savegame detected");
  EXPECT_EQ(pane.style(0), 0x80);
}

// Backing up.
TEST_F(SaveLibraryOnDisk, BackupStoresTheSaveWithItsCommentAndOpensItsGroup) {
  cartridge.backupData = patternData(8192, 77);
  ui.saveGameResults.push_back({false, "Elite_Four", "won\r\nat last"});
  // The cartridge writes its save to $$$.tmp in the saves folder. The library then stores it, with
  // the dialog's name and comment and the console game's id, in that game's group.
  library.backupToPc();
  ASSERT_EQ(cartridge.backups.size(), 1u);
  EXPECT_EQ(cartridge.backups[0], saves() / "$$$.tmp");
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_EQ(ui.dialogs.size(), 1u);
  // The name field starts empty for a new backup, whereas an edit starts with the save's shown
  // name.
  EXPECT_EQ(ui.dialogs[0].initialText, "");

  LoadedSave stored;
  ASSERT_TRUE(SaveFile::load(saves() / "POKEMON_RUBY" / "Elite_Four.qbk", stored));
  EXPECT_EQ(stored.data, cartridge.backupData);
  EXPECT_EQ(stored.fields().comment, "won\r\nat last");
  EXPECT_EQ(stored.fields().gameId, 0x0101u);
  EXPECT_TRUE(std::filesystem::exists(saves() / "$$$.tmp"));  // the working file stays
  EXPECT_EQ(shownRows(pcPane),
            (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "  Before Gym", "  Elite Four", "  SAVE", "ZELDA_MINISH"}));
  EXPECT_EQ(pcPane.lastEnsured, 1);
}

TEST_F(SaveLibraryOnDisk, BackupOfAHostileTitleStaysInsideTheSavesFolder) {
  // Titles made of slashes and dots become folders with each such character replaced, for example
  // "../x" becomes "___x". Nothing may appear above saves, or under a folder "a" split off at the
  // slash.
  for (const char* title : {"../x", "a/b", "..", "............"}) {
    cartridge.inserted = {3, title, 5};
    cartridge.backupData = patternData(512);
    ui.saveGameResults.push_back({false, "s", ""});
    library.backupToPc();
  }
  for (const char* folder : {"___x", "a_b", "__", "____________"}) {
    EXPECT_TRUE(std::filesystem::exists(saves() / folder / "s.qbk")) << folder;
  }
  EXPECT_FALSE(std::filesystem::exists(root / "x"));
  EXPECT_FALSE(std::filesystem::exists(saves() / "a"));
  EXPECT_TRUE(ui.messages.empty());
}

// Each case stops the backup at a different step. Type 0 reports no savegame, Cancel ends
// silently, a directory at $$$.tmp blocks the working file, and a failed transfer is the only case
// that reaches the cartridge. No case may leave new.qbk.
TEST_F(SaveLibraryOnDisk, BackupFailuresShowTheirMessagesAndStoreNothing) {
  struct Case {
    const char* name;
    uint32_t type;
    bool cancel;
    bool backupOk;
    bool blockWorkingFile;
    const char* text;
    const char* caption;
    size_t backups;
  } cases[] = {
      {"no save", 0, false, true, false, "No savegame detected on cartridge", "Nothing to copy", 0},
      {"cancelled", 4, true, true, false, nullptr, nullptr, 0},
      {"working file", 4, false, true, true, "Unable To Open $$$.tmp file", "Error", 0},
      {"transfer", 4, false, false, false, "Error transferring savegame", "Error", 1},
  };
  for (const Case& c : cases) {
    FakeUi caseUi;
    testing::ScriptedCartridge cart;
    cart.inserted = {c.type, "POKEMON RUBY", 0x0101};
    cart.backupData = patternData(8192);
    cart.backupSucceeds = c.backupOk;
    std::filesystem::remove_all(saves() / "$$$.tmp");
    // A directory in place of $$$.tmp makes opening the working file fail.
    if (c.blockWorkingFile) std::filesystem::create_directories(saves() / "$$$.tmp");
    caseUi.saveGameResults.push_back(c.cancel ? platform::EditSaveGameResult{} : platform::EditSaveGameResult{false, "new", ""});
    SaveLibrary lib(root, caseUi, pcPane, cart);
    lib.backupToPc();
    EXPECT_EQ(cart.backups.size(), c.backups) << c.name;
    EXPECT_FALSE(std::filesystem::exists(saves() / "POKEMON_RUBY" / "new.qbk")) << c.name;
    if (c.text) {
      ASSERT_EQ(caseUi.messages.size(), 1u) << c.name;
      EXPECT_EQ(caseUi.messages[0].text, c.text);
      EXPECT_EQ(caseUi.messages[0].caption, c.caption);
      EXPECT_EQ(caseUi.messages[0].icon, MessageIcon::Stop);
    } else {
      EXPECT_TRUE(caseUi.messages.empty()) << c.name;
    }
  }
}

TEST_F(SaveLibraryOnDisk, BackupOverAnExistingNameAsksAndCancelKeepsTheOldSave) {
  const auto before = readFile(saves() / "POKEMON_RUBY" / "Before_Gym.qbk");
  cartridge.backupData = patternData(8192, 200);
  ui.saveGameResults.push_back({false, "Before_Gym", "other"});
  // The name matches an existing save, so the overwrite question appears; the queued Cancel leaves
  // the stored file byte for byte as it was.
  ui.answers.push_back(MessageAnswer::Cancel);
  library.backupToPc();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(readFile(saves() / "POKEMON_RUBY" / "Before_Gym.qbk"), before);
}

// Restoring.
TEST_F(SaveLibraryOnDisk, RestoreSendsTheSelectedSaveFoundByItsRealName) {
  library.build();
  // Opening the group reveals SAVE so it can be selected; the restore must find its file under its
  // real name, SAVE.QBK, not under a name built from the shown text.
  library.openGroupOfInsertedGame(true, true);
  select({"SAVE"});
  library.restoreToCartridge();
  ASSERT_EQ(cartridge.restored.size(), 1u);
  // putSave seeded the data with the low byte of 0x0101, so the cartridge must receive
  // patternData(8192, 1).
  EXPECT_EQ(cartridge.restored[0].data, patternData(8192, 1));
  EXPECT_EQ(SaveHeader::parse(cartridge.restored[0].header).gameId, 0x0101u);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Are you sure?");
  EXPECT_EQ(ui.messages[0].caption, "Copy Savegame");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Stop);

  // A second restore with the transfer failing must end with the transfer error after the
  // question.
  cartridge.restoreSucceeds = false;
  library.restoreToCartridge();
  EXPECT_EQ(ui.messages.back().text, "Error transferring savegame");
}

TEST_F(SaveLibraryOnDisk, RestoreRefusalsSendNoData) {
  // Extra files in the group, each refused for its own reason: another game's id, fewer bytes than
  // the header, fewer data bytes than the header gives, unknown type 9, and 8192 bytes under type
  // 3, which holds 512.
  putSave("POKEMON_RUBY", "Other_Game.qbk", 0x0999);
  writeFile(saves() / "POKEMON_RUBY" / "Short.qbk", std::vector<uint8_t>(1000, 0));
  writeFile(saves() / "POKEMON_RUBY" / "Cut.qbk", saveFileBytes(headerFor(4, 0x0101, "P", 8192), patternData(4000)));
  writeFile(saves() / "POKEMON_RUBY" / "Odd_Type.qbk", saveFileBytes(headerFor(9, 0x0101, "P", 512), patternData(512)));
  writeFile(saves() / "POKEMON_RUBY" / "Odd_Size.qbk", saveFileBytes(headerFor(3, 0x0101, "P", 8192), patternData(8192)));
  struct Case {
    std::vector<std::string> selected;
    bool cancel;
    const char* text;  // the last message; null: only the question
    int infoRequests;  // identification requests sent to the cartridge
  } cases[] = {
      {{"Before Gym"}, true, nullptr, 0},
      {{"Before Gym", "SAVE"}, false, "Please select only one save for transfer to GBA", 0},
      {{"Other Game"}, false, "This save game is not for the current\ngame inserted in the GBA", 1},
      {{"Short"}, false, "Short.qbk\" is not a save file: 1000 bytes, shorter than the 1072-byte save header", 0},
      {{"Cut"}, false, "Cut.qbk\" is damaged: its header gives 8192 bytes of save data, but 4000 follow", 0},
      {{"Odd Type"}, false, "Odd_Type.qbk\" cannot be restored: its save type 9 is not a known type of save memory", 0},
      {{"Odd Size"}, false, "Odd_Size.qbk\" cannot be restored: a 4K EEPROM save holds 512 bytes, but the file holds 8192",
       0},
  };
  // Only the other-game case asks the cartridge who it is. Every other refusal is found from the
  // file or the selection before any request, and no case sends data.
  for (const Case& c : cases) {
    library.build();
    library.openGroupOfInsertedGame(true, true);
    pcPane.clearSelection();
    for (const auto& text : c.selected) pcPane.setSelected(positionOf(text), true);
    ui.messages.clear();
    // Cancel answers the first question, "Are you sure?", so nothing after it runs.
    if (c.cancel) ui.answers.push_back(MessageAnswer::Cancel);
    cartridge.infoRequests = 0;
    library.restoreToCartridge();
    EXPECT_TRUE(cartridge.restored.empty()) << c.selected[0];
    EXPECT_EQ(cartridge.infoRequests, c.infoRequests) << c.selected[0];
    ASSERT_FALSE(ui.messages.empty());
    EXPECT_EQ(ui.messages[0].text, "Are you sure?");
    if (c.text) {
      ASSERT_EQ(ui.messages.size(), 2u) << c.selected[0];
      EXPECT_NE(ui.messages[1].text.find(c.text), std::string::npos) << ui.messages[1].text;
      EXPECT_EQ(ui.messages[1].caption, "Error");
    } else {
      EXPECT_EQ(ui.messages.size(), 1u);
    }
  }
}

TEST_F(SaveLibraryOnDisk, RestoreWithNoSaveSelectedDoesNothingAndTwoSavesOpenTheSelectedGroups) {
  library.build();
  select({"ZELDA_MINISH"});
  // A selection holding only a group has no save in it, so restore returns without even asking.
  library.restoreToCartridge();
  EXPECT_TRUE(ui.messages.empty());

  library.activateRow(uint32_t(positionOf("POKEMON_RUBY")));
  // A selection with two saves is refused as more than one save. The refusal also opens the
  // selected group, which is why notes.txt now shows under it.
  select({"ZELDA_MINISH", "Before Gym", "SAVE"});
  library.restoreToCartridge();
  EXPECT_EQ(ui.messages.back().text, "Please select only one save for transfer to GBA");
  EXPECT_EQ(ui.messages.back().caption, "Error");
  EXPECT_EQ(ui.messages.back().icon, MessageIcon::None);
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "  Before Gym", "  SAVE",
                                                         "ZELDA_MINISH", "  notes.txt"}));
  EXPECT_TRUE(cartridge.restored.empty());
}

TEST_F(SaveLibraryOnDisk, RestoreOfASaveWhoseFileIsGoneCannotLocateIt) {
  library.build();
  library.openGroupOfInsertedGame(true, true);
  select({"SAVE"});
  // The file is removed after build, so the row still names it but the lookup fails. The error
  // follows the question and comes before any request to the cartridge.
  std::filesystem::remove(saves() / "POKEMON_RUBY" / "SAVE.QBK");
  cartridge.infoRequests = 0;
  library.restoreToCartridge();
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, "Internal error locating game");
  EXPECT_EQ(ui.messages[1].caption, "Error");
  EXPECT_EQ(ui.messages[1].icon, MessageIcon::None);
  EXPECT_EQ(cartridge.infoRequests, 0);
  EXPECT_TRUE(cartridge.restored.empty());
}

// What a restore keeps first: the save on the cartridge, stored in its game's group under a new
// name, so that the restore can be undone.
TEST_F(SaveLibraryOnDisk, RestoreKeepsTheSaveItReplacesFirst) {
  // A type 6 save, for the case in which nothing is kept before the restore.
  writeFile(saves() / "POKEMON_RUBY" / "Big.qbk",
            saveFileBytes(headerFor(6, 0x0101, "POKEMON RUBY", 131072), patternData(131072, 3)));
  const std::string notKept(kNotKeptMessage);
  struct Case {
    const char* what;
    const char* setting;  // "BackupBeforeRestore"; null: no settings at all
    const char* save;
    bool backupSucceeds;
    size_t kept;
    size_t restored;
    std::vector<std::string> messages;
  } cases[] = {
      {"without settings", nullptr, "SAVE", true, 1, 1, {"Are you sure?"}},
      {"the setting on", "1", "SAVE", true, 1, 1, {"Are you sure?"}},
      {"the setting off", "0", "SAVE", true, 0, 1, {"Are you sure?"}},
      {"the backup fails", nullptr, "SAVE", false, 0, 0, {"Are you sure?", "Error transferring savegame", notKept}},
      {"a 1M FLASH save, never written", nullptr, "Big", true, 0, 1, {"Are you sure?"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform::MemorySettingsStore settings;
    // A null settings pointer means no settings at all, and it keeps the save just as "1" does;
    // only "0" turns keeping off.
    if (c.setting) settings.put(kBackupBeforeRestoreSetting, c.setting);
    testing::ScriptedCartridge console;
    console.inserted = {4, "POKEMON RUBY", 0x0101};
    console.backupData = patternData(8192, 0x5C);
    console.backupSucceeds = c.backupSucceeds;
    SaveLibrary own{root, ui, pcPane, console, c.setting ? &settings : nullptr};
    own.build();
    own.openGroupOfInsertedGame(true, true);
    select({c.save});
    ui.messages.clear();
    own.restoreToCartridge();
    EXPECT_EQ(console.restored.size(), c.restored);
    std::vector<std::string> texts;
    for (const auto& m : ui.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages);
    std::vector<std::filesystem::path> kept;
    // Kept saves are found by their before_restore_ prefix in the game's group; each one is
    // checked and removed, so the next case starts with none.
    for (const auto& entry : std::filesystem::directory_iterator(saves() / "POKEMON_RUBY")) {
      if (entry.path().filename().string().starts_with("before_restore_")) kept.push_back(entry.path());
    }
    ASSERT_EQ(kept.size(), c.kept);
    if (c.kept) {
      LoadedSave save;
      ASSERT_TRUE(SaveFile::load(kept.front(), save));
      EXPECT_EQ(save.data, console.backupData);
      // The kept save's comment names the save that replaced it, so the user can tell which
      // restore it undoes.
      EXPECT_NE(save.fields().comment.find(c.save), std::string::npos) << save.fields().comment;
      std::filesystem::remove(kept.front());
    }
  }
}

// The step every write onto the console takes first: it lets the write go ahead only when the
// save there is kept or there is nothing to keep.
TEST_F(SaveLibraryOnDisk, TheCopyStepLetsAWriteGoAheadOnlyAfterKeepingTheSave) {
  const std::string notKept(kNotKeptMessage);
  const std::string otherGame(kNotForThisGame);
  struct Case {
    const char* what;
    CartridgeSave inserted;
    bool refusesInfo;
    bool backupSucceeds;
    bool keep;              // the setting on
    uint32_t replacingType;
    bool goesAhead;
    int infoRequests;
    size_t kept;
    std::vector<std::string> messages;
  } cases[] = {
      {"kept", {4, "POKEMON RUBY", 0x0101}, false, true, true, 4, true, 1, 1, {}},
      {"the query refused", {4, "POKEMON RUBY", 0x0101}, true, true, true, 4, false, 1, 0, {notKept}},
      {"another game in the console", {4, "POKEMON RUBY", 0x0202}, false, true, true, 4, false, 1, 0, {otherGame}},
      {"the backup fails", {4, "POKEMON RUBY", 0x0101}, false, false, true, 4, false, 1, 0, {std::string(kTransferError), notKept}},
      {"no save in the console", {0, "POKEMON RUBY", 0x0101}, false, true, true, 4, true, 1, 0, {}},
      {"the setting off", {4, "POKEMON RUBY", 0x0101}, true, true, false, 4, true, 0, 0, {}},
      {"a 1M FLASH save, never written", {4, "POKEMON RUBY", 0x0101}, true, true, true, 6, true, 0, 0, {}},
  };
  // Each case runs keepSaveBeforeRestore alone. With keeping on and a type 4 save being written,
  // it asks the console once and goes ahead only if that save was kept or there was none. A
  // refused query, another game's id or a failed transfer stop it with messages. With keeping off,
  // or when the save being written is type 6, it goes ahead without any request.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScriptedCartridge console;
    console.inserted = c.inserted;
    console.refusesInfo = c.refusesInfo;
    console.backupSucceeds = c.backupSucceeds;
    console.backupData = patternData(8192, 0x5C);
    ui.messages.clear();
    std::filesystem::path keptAs;
    RestoreOptions options;
    // keepIn set to the data root turns keeping on; left unset, no request is made.
    if (c.keep) options.keepIn = root;
    // keptAs receives the path of the kept file and stays empty when nothing is kept.
    options.keptAs = &keptAs;
    // The save about to be written carries id 0x0101, so a console reporting 0x0202 holds another
    // game.
    const SaveHeader replacing = headerFor(c.replacingType, 0x0101, "POKEMON RUBY", saveTypeDataSize(c.replacingType));
    EXPECT_EQ(keepSaveBeforeRestore(console, ui, replacing, "new.qbk", options), c.goesAhead);
    EXPECT_EQ(console.infoRequests, c.infoRequests);
    std::vector<std::string> texts;
    for (const auto& m : ui.messages) texts.push_back(m.text);
    EXPECT_EQ(texts, c.messages);
    ASSERT_EQ(keptAs.empty(), c.kept == 0);
    if (c.kept) {
      LoadedSave save;
      ASSERT_TRUE(SaveFile::load(keptAs, save));
      EXPECT_EQ(save.data, console.backupData);
      // The kept file goes into the group folder cleaned from the console's title, under saves.
      EXPECT_EQ(keptAs.parent_path(), saves() / "POKEMON_RUBY");
      std::filesystem::remove(keptAs);
    }
  }
}

TEST_F(SaveLibraryOnDisk, ARestoreWhoseQueryIsRefusedWritesNothing) {
  // A save of identifier 0: the "no save" of a refused query does not tell it apart.
  putSave("POKEMON_RUBY", "Zero.qbk", 0);
  cartridge.inserted = {4, "POKEMON RUBY", 0};
  library.build();
  library.openGroupOfInsertedGame(true, true);
  select({"Zero"});
  // The refused query must stop the restore outright: no backup, no write, and the not-kept
  // message after the question.
  cartridge.refusesInfo = true;
  ui.messages.clear();
  library.restoreToCartridge();
  EXPECT_TRUE(cartridge.restored.empty());
  EXPECT_TRUE(cartridge.backups.empty());
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[1].text, kNotKeptMessage);
}

// A group folder that is a symbolic link leads out of the data root: the library reads through
// it but writes, edits and deletes nothing there.
TEST_F(SaveLibraryOnDisk, NothingIsWrittenThroughAGroupThatIsASymbolicLink) {
  // Each case points LINKED at a folder outside saves through a directory symlink and runs one
  // command. It then checks that the outside folder's files and bytes are unchanged, that the link
  // is still a link, and that some message says it is a symbolic link.
  const std::filesystem::path outside = root / "outside";
  // Lists a folder's files with their bytes, sorted, so two snapshots compare equal only if
  // nothing was added, removed or changed.
  auto contentsOf = [](const std::filesystem::path& folder) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files.emplace_back(entry.path().filename().string(), readFile(entry.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
  };
  const std::vector<uint8_t> bytes = saveFileBytes(headerFor(4, 0x0101, "LINKED", 8192), patternData(8192, 4));
  struct Case {
    const char* what;
    std::function<void()> act;
  } cases[] = {
      {"a save stored", [&] { EXPECT_FALSE(SaveFile::write(root, "LINKED", "new", bytes, ui)); }},
      {"a backup",
       [&] {
         cartridge.inserted = {4, "LINKED", 0x0101};
         ui.saveGameResults.push_back({false, "mine", ""});
         cartridge.backups.clear();
         library.backupToPc();
         EXPECT_TRUE(cartridge.backups.empty()) << "refused before the transfer";
       }},
      {"an edit",
       [&] {
         select({"kept"});
         ui.saveGameResults.push_back({false, "renamed", "a new comment"});
         library.editSave(library.selectedSaves().front());
       }},
      {"a save deleted",
       [&] {
         select({"kept"});
         library.deleteSelected();
       }},
      {"the group deleted",
       [&] {
         select({"LINKED"});
         library.deleteSelected();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(outside);
    // Rebuilt for every case, since a case may remove the link or its contents;
    // std::filesystem::remove on a symlink removes the link, not its target.
    std::filesystem::remove(saves() / "LINKED");
    writeFile(outside / "kept.qbk", bytes);
    std::filesystem::create_directory_symlink(outside, saves() / "LINKED");
    const auto before = contentsOf(outside);
    library.build();
    // Opening the group makes the kept save selectable for the edit and delete cases.
    library.activateRow(static_cast<uint32_t>(positionOf("LINKED")));
    ui.messages.clear();
    c.act();
    EXPECT_EQ(contentsOf(outside), before);
    EXPECT_TRUE(std::filesystem::is_symlink(saves() / "LINKED"));
    bool said = false;
    for (const auto& m : ui.messages) said = said || m.text.find("is a symbolic link") != std::string::npos;
    EXPECT_TRUE(said);
  }
}

TEST_F(SaveLibraryOnDisk, TheWorkingFileIsNeverWrittenThroughASymbolicLink) {
  const std::filesystem::path victim = root / "victim";
  writeFile(victim, {1, 2, 3});
  std::filesystem::remove(saves() / "$$$.tmp");
  // $$$.tmp is a symlink to a file outside saves; the backup must not write through it, yet must
  // still store the cartridge's data as mine.qbk.
  std::filesystem::create_symlink(victim, saves() / "$$$.tmp");
  cartridge.backupData = patternData(8192, 9);
  ui.saveGameResults.push_back({false, "mine", ""});
  library.backupToPc();
  EXPECT_EQ(readFile(victim), (std::vector<uint8_t>{1, 2, 3}));
  LoadedSave save;
  ASSERT_TRUE(SaveFile::load(saves() / "POKEMON_RUBY" / "mine.qbk", save));
  EXPECT_EQ(save.data, cartridge.backupData);
}

TEST_F(SaveLibraryOnDisk, AKeptSaveNeverReplacesAnotherOne) {
  cartridge.backupData = patternData(8192, 0x11);
  library.build();
  library.openGroupOfInsertedGame(true, true);
  // Three restores of the same save each keep the console's save first and must produce three
  // distinct before_restore_ files; a repeated name would overwrite an earlier one and leave
  // fewer.
  for (int restore = 0; restore < 3; ++restore) {
    select({"SAVE"});
    library.restoreToCartridge();
  }
  size_t kept = 0;
  for (const auto& entry : std::filesystem::directory_iterator(saves() / "POKEMON_RUBY")) {
    kept += entry.path().filename().string().starts_with("before_restore_") ? 1 : 0;
  }
  EXPECT_EQ(kept, 3u);
  EXPECT_EQ(cartridge.restored.size(), 3u);
  EXPECT_EQ(ui.messages.size(), 3u) << "only the three questions";
}

// Editing.
TEST_F(SaveLibraryOnDisk, EditReplacesTheCommentWithoutTraceAndRenamesTheFile) {
  putSave("POKEMON_RUBY", "Long.qbk", 0x0101, std::string(990, 'L'));
  const auto dataBefore = patternData(8192, 1);
  library.build();
  library.openGroupOfInsertedGame(true, true);
  select({"Long"});
  ui.saveGameResults.push_back({false, "Short Name", "tiny"});
  // The dialog starts with the shown name and the full 990-byte comment. After it returns "Short
  // Name" and "tiny", the file is renamed to Short_Name.qbk and the header is zero from offset 48,
  // so nothing of the old comment remains.
  library.editSave(library.selectedSaves().front());
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].initialText, "Long");
  EXPECT_EQ(ui.dialogs[0].initialComment, std::string(990, 'L'));

  EXPECT_FALSE(std::filesystem::exists(saves() / "POKEMON_RUBY" / "Long.qbk"));
  const auto bytes = readFile(saves() / "POKEMON_RUBY" / "Short_Name.qbk");
  ASSERT_EQ(bytes.size(), kHeaderSize + 8192);
  EXPECT_EQ(std::string(bytes.begin() + 44, bytes.begin() + 48), "tiny");
  for (size_t i = 48; i < kHeaderSize; ++i) ASSERT_EQ(bytes[i], 0) << "offset " << i;
  EXPECT_TRUE(std::equal(dataBefore.begin(), dataBefore.end(), bytes.begin() + kHeaderSize));
  EXPECT_NE(positionOf("Short Name"), -1) << "the group of the console's game is open again";
}

TEST_F(SaveLibraryOnDisk, EditToTheNameOfAnotherSaveLeavesBothFilesAsTheyWere) {
  // Taken.qbk is a 3-byte file, not a save; it must survive the edit untouched.
  writeFile(saves() / "POKEMON_RUBY" / "Taken.qbk", {7, 7, 7});
  library.build();
  library.openGroupOfInsertedGame(true, true);
  select({"SAVE"});
  ui.saveGameResults.push_back({false, "Taken", "c"});
  library.editSave(library.selectedSaves().front());
  EXPECT_EQ(readFile(saves() / "POKEMON_RUBY" / "Taken.qbk"), (std::vector<uint8_t>{7, 7, 7}));
  ASSERT_TRUE(std::filesystem::exists(saves() / "POKEMON_RUBY" / "SAVE.QBK"));
  LoadedSave kept;
  ASSERT_TRUE(SaveFile::load(saves() / "POKEMON_RUBY" / "SAVE.QBK", kept));
  EXPECT_EQ(kept.fields().comment, "c");  // the comment is still written; only the rename is refused
}

TEST_F(SaveLibraryOnDisk, EditCancelledChangesNothing) {
  library.build();
  library.openGroupOfInsertedGame(true, true);
  const auto before = readFile(saves() / "POKEMON_RUBY" / "Before_Gym.qbk");
  select({"Before Gym"});
  library.editSave(library.selectedSaves().front());  // the dialog answers Cancel
  EXPECT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(readFile(saves() / "POKEMON_RUBY" / "Before_Gym.qbk"), before);
}

// Deleting.
TEST_F(SaveLibraryOnDisk, DeleteRemovesSavesAndEmptyGroupsAndRefusesAFullFolder) {
  library.build();
  library.openGroupOfInsertedGame(true, true);
  select({"EMPTY", "SAVE", "ZELDA_MINISH"});
  // One OK covers the whole selection. EMPTY and SAVE.QBK are removed, the group that still holds
  // notes.txt is refused with an error, and the pane is rebuilt without the removed rows.
  library.deleteSelected();
  ASSERT_EQ(ui.messages.size(), 2u);
  EXPECT_EQ(ui.messages[0].text, "OK to permenantly delete all selected items?");
  EXPECT_EQ(ui.messages[0].caption, "Delete");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::None);
  EXPECT_EQ(ui.messages[0].buttons, platform::MessageButtons::OkCancel);
  EXPECT_EQ(ui.messages[1].text, "Game Folder Is Not Empty, Unable To Delete");
  EXPECT_EQ(ui.messages[1].caption, "Error");
  EXPECT_EQ(ui.messages[1].icon, MessageIcon::Stop);
  EXPECT_FALSE(std::filesystem::exists(saves() / "EMPTY"));
  EXPECT_FALSE(std::filesystem::exists(saves() / "POKEMON_RUBY" / "SAVE.QBK"));
  EXPECT_TRUE(std::filesystem::exists(saves() / "ZELDA_MINISH" / "notes.txt"));
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"POKEMON_RUBY", "  Before Gym", "ZELDA_MINISH"}));
}

TEST_F(SaveLibraryOnDisk, DeletingAGroupWithAllItsSavesComplainsThenDeletesTheSaves) {
  library.build();
  library.openGroupOfInsertedGame(true, true);
  select({"POKEMON_RUBY", "Before Gym", "SAVE"});
  // Selecting the group with both its saves removes the saves but still refuses the folder, which
  // ends up empty.
  library.deleteSelected();
  EXPECT_EQ(ui.messages.back().text, "Game Folder Is Not Empty, Unable To Delete");
  EXPECT_TRUE(std::filesystem::is_directory(saves() / "POKEMON_RUBY"));
  EXPECT_TRUE(std::filesystem::is_empty(saves() / "POKEMON_RUBY"));

  // Without a save to read the title from, the group shows its folder's name with spaces.
  select({"POKEMON RUBY"});
  // Cancel keeps the now empty folder; the next delete has no queued answer and removes it.
  ui.answers.push_back(MessageAnswer::Cancel);
  library.deleteSelected();
  EXPECT_TRUE(std::filesystem::is_directory(saves() / "POKEMON_RUBY"));
  select({"POKEMON RUBY"});
  library.deleteSelected();
  EXPECT_FALSE(std::filesystem::exists(saves() / "POKEMON_RUBY"));
}

TEST_F(SaveLibraryOnDisk, DeleteAsksEvenWithNothingSelectedAndRemovesNothing) {
  library.build();
  // The question is asked even with nothing selected, and neither Cancel nor OK removes anything
  // or changes the pane.
  for (MessageAnswer answer : {MessageAnswer::Cancel, MessageAnswer::Ok}) {
    pcPane.clearSelection();
    ui.messages.clear();
    ui.answers.push_back(answer);
    library.deleteSelected();
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "OK to permenantly delete all selected items?");
    EXPECT_TRUE(std::filesystem::is_directory(saves() / "EMPTY"));
    EXPECT_TRUE(std::filesystem::exists(saves() / "POKEMON_RUBY" / "SAVE.QBK"));
  }
  EXPECT_EQ(shownRows(pcPane), (std::vector<std::string>{"EMPTY", "POKEMON_RUBY", "  Before Gym", "  SAVE",
                                                         "ZELDA_MINISH"}));
}

// Details.
TEST_F(SaveLibraryOnDisk, DetailsShowDateSizeTypeAndTheCommentSplitAtCrLfForOneSelectedSave) {
  // The comment "a\r\n\r\nb\rc\nd\r\n" splits only at CR LF pairs, into "a", "", "b\rc\nd" and a
  // final "" after the trailing pair; a lone CR or LF stays inside its line.
  putSave("POKEMON_RUBY", "Lines.qbk", 0x0101, "a\r\n\r\nb\rc\nd\r\n");
  library.build();
  library.openGroupOfInsertedGame(true, true);
  RecordingListView details;
  // The file's facts first, then the comment's lines.
  auto comment = [&] {
    const auto texts = details.texts();
    EXPECT_GE(texts.size(), 3u);
    if (texts.size() < 3) return std::vector<std::string>{};
    EXPECT_EQ(texts[0].rfind("Date: ", 0), 0u) << texts[0];
    EXPECT_EQ(texts[1], "Size: 8192 bytes");
    EXPECT_EQ(texts[2], "Type: " + std::string(saveTypeMemory(4)));
    return std::vector<std::string>(texts.begin() + 3, texts.end());
  };
  select({"Lines"});
  library.showDetails(details);
  EXPECT_EQ(comment(), (std::vector<std::string>{"a", "", "b\rc\nd", ""}));
  select({"Before Gym"});
  library.showDetails(details);
  EXPECT_EQ(comment(), (std::vector<std::string>{"first line", "second line"}));
  // An empty comment area is one empty line.
  select({"SAVE"});
  library.showDetails(details);
  EXPECT_EQ(comment(), (std::vector<std::string>{""}));
  // A group alone, or two saves, is not exactly one selected save, so the details pane is left
  // with no lines.
  for (auto selection : {std::vector<std::string>{"POKEMON_RUBY"}, std::vector<std::string>{"Lines", "SAVE"}}) {
    pcPane.clearSelection();
    for (const auto& text : selection) pcPane.setSelected(positionOf(text), true);
    library.showDetails(details);
    EXPECT_EQ(details.count(), 0);
  }
}

}  // namespace
}  // namespace tovrik::saves
