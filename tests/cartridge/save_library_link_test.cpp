/*
 * Tests the save library driving the save link cartridge over the virtual cable. It covers backing
 * a console's save up to a .qbk file under the temporary folder's "saves" directory, restoring
 * that file, refusing a save whose game identifier differs, and reporting a damaged transfer or a
 * cartridge that gives no answer. Each test inserts a game through CartridgeWithSave and queues
 * the fake UI's answers to the save dialog. It then calls the library and checks the UI messages,
 * the recording progress display, the PC pane's rows and the commands the cartridge accepted.
 * Members are constructed in declaration order, so progress, link and pcPane exist before the
 * library that is handed them.
 */
#include <gtest/gtest.h>

#include "cartridge/progress_display.h"
#include "cartridge/save_link_cartridge.h"
#include "fakes/recording_list_view.h"
#include "link/command_ids.h"
#include "save_cable.h"
#include "saves/save_library.h"

namespace tovrik::cartridge {
namespace {

using testing::CartridgeWithSave;
using testing::memoryPattern;

// Records each title opened and counts closes, so a test can tell how many transfers ran and
// whether each display was closed. It keeps only the latest range and position pair.
struct RecordingProgress : ProgressDisplay {
  void open(std::string_view title) override { titles.emplace_back(title); }
  void close() override { ++closes; }
  void show_transfer(uint32_t range, uint32_t position) override { last = {range, position}; }
  std::vector<std::string> titles;
  int closes = 0;
  std::pair<uint32_t, uint32_t> last;
};

// The save library on a temporary data root, talking to the virtual cartridge.
class LibraryOverTheCable : public CartridgeWithSave {
 protected:
  // The base SetUp removes and recreates the folder, so the "saves" subfolder can only be made
  // after it has run.
  void SetUp() override {
    CartridgeWithSave::SetUp();
    std::filesystem::create_directories(folder / "saves");
  }
  // Tests take this count before an action and compare only the commands accepted after it.
  size_t acceptedCount() const { return cable.cartridge.acceptedCommands().size(); }

  RecordingProgress progress;
  SaveLinkCartridge link{cable.link.gba, cable.ui, &progress};
  tovrik::testing::RecordingListView pcPane;
  saves::SaveLibrary library{folder, cable.ui, pcPane, link};
};

TEST_F(LibraryOverTheCable, BacksUpTheConsolesSaveAndRestoresItWithVerification) {
  insert(4, "POKEMON RUBY", 0x0101);
  const auto original = saveMemory();
  cable.ui.saveGameResults.push_back({false, "Gym_8", "before the\r\nleague"});
  library.backupToPc();
  // The streamed text is only evaluated when the assertion fails, which is when the vector is not
  // empty, so indexing element 0 stays in range.
  ASSERT_TRUE(cable.ui.messages.empty()) << cable.ui.messages[0].text;
  EXPECT_EQ(progress.titles, std::vector<std::string>{"Transferring Save Game"});
  // The title's space becomes an underscore in the folder name, and the dialog's name "Gym_8"
  // becomes the file name.
  const auto path = folder / "saves" / "POKEMON_RUBY" / "Gym_8.qbk";
  saves::LoadedSave stored;
  ASSERT_TRUE(saves::SaveFile::load(path, stored));
  EXPECT_EQ(stored.data, original);
  EXPECT_EQ(stored.fields().comment, "before the\r\nleague");
  // The pane lists the game title, then the save with its underscore shown as a space.
  EXPECT_EQ(pcPane.texts(), (std::vector<std::string>{"POKEMON RUBY", "Gym 8"}));

  // Changes the 8192-byte memory of type 4 so that only a real restore can bring back the
  // original.
  cable.cartridge.state().game.saveData = memoryPattern(8192, 99);  // the game played on
  // Row 1 is the "Gym 8" save under the title row.
  pcPane.setSelected(1, true);
  library.restoreToCartridge();
  ASSERT_EQ(cable.ui.messages.size(), 1u);
  EXPECT_EQ(cable.ui.messages[0].text, "Are you sure?");
  EXPECT_EQ(saveMemory(), original);
  // One transfer for the backup and one for the restore, each opened and closed once.
  EXPECT_EQ(progress.titles.size(), 2u);
  EXPECT_EQ(progress.closes, 2);
}

// Over the cable the save a restore replaces is kept byte for byte, inside the restore's one
// transfer.
TEST_F(LibraryOverTheCable, ARestoreKeepsTheSaveItReplacesByteForByte) {
  insert(4, "POKEMON RUBY", 0x0101);
  const auto original = saveMemory();
  cable.ui.saveGameResults.push_back({false, "Gym_8", ""});
  saves::SaveOutcome backedUp;
  ASSERT_TRUE(library.backupToPc(&backedUp));
  EXPECT_EQ(backedUp.title, "POKEMON RUBY");
  EXPECT_EQ(backedUp.saveName, "Gym 8");
  const auto played = memoryPattern(8192, 99);
  cable.cartridge.state().game.saveData = played;
  // Rebuilds the pane and activates the title row, so that row 1 is the save again.
  library.build();
  library.activateRow(0);
  pcPane.setSelected(1, true);
  progress.titles.clear();
  // Titles are cleared and the command count taken so the checks below see only the restore.
  const size_t commandsBefore = acceptedCount();
  saves::SaveOutcome restored;
  ASSERT_TRUE(library.restoreToCartridge(&restored));
  EXPECT_EQ(saveMemory(), original);
  EXPECT_EQ(progress.titles, std::vector<std::string>{"Transferring Save Game"});
  // The kept save is listed at once, beside the one restored, in its opened group.
  EXPECT_EQ(restored.saveName, "Gym 8");
  // The pane shows the kept save's name with spaces, while its file on disk begins with
  // underscores, as the loop below matches.
  EXPECT_TRUE(restored.keptName.starts_with("before restore ")) << restored.keptName;
  EXPECT_EQ(pcPane.texts(), (std::vector<std::string>{"POKEMON RUBY", "Gym 8", restored.keptName}));
  const std::vector<uint8_t>& all = cable.cartridge.acceptedCommands();
  // The restore accepts, in order, two save-info commands, two backups and one restore command.
  // The kept copy comes from a backup inside the restore, yet only one progress title was opened.
  EXPECT_EQ(std::vector<uint8_t>(all.begin() + long(commandsBefore), all.end()),
            (std::vector<uint8_t>{link::CMD_SAVE_INFO, link::CMD_SAVE_INFO, link::CMD_BACKUP_SAVE,
                                  link::CMD_BACKUP_SAVE, link::CMD_RESTORE_SAVE}));  // identifications read twice
  std::vector<std::filesystem::path> kept;
  for (const auto& entry : std::filesystem::directory_iterator(folder / "saves" / "POKEMON_RUBY")) {
    if (entry.path().filename().string().starts_with("before_restore_")) kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u);
  saves::LoadedSave save;
  ASSERT_TRUE(saves::SaveFile::load(kept.front(), save));
  // The kept file holds the played memory as it stood before the restore, tagged with the game's
  // identifier 0x0101.
  EXPECT_EQ(save.data, played);
  EXPECT_EQ(save.fields().gameId, 0x0101u);
}

TEST_F(LibraryOverTheCable, ASaveForAnotherGameIsRefusedBeforeAnyTransfer) {
  insert(4, "POKEMON RUBY", 0x0101);
  cable.ui.saveGameResults.push_back({false, "mine", ""});
  library.backupToPc();
  // Same title but identifier 0x0202, so the stored save's 0x0101 no longer matches.
  insert(4, "POKEMON RUBY", 0x0202);  // another release of the game, another identifier
  const auto before = saveMemory();
  library.build();
  library.activateRow(0);
  pcPane.setSelected(1, true);
  const size_t commandsBefore = acceptedCount();
  library.restoreToCartridge();
  EXPECT_EQ(cable.ui.messages.back().text, "This save game is not for the current\ngame inserted in the GBA");
  const std::vector<uint8_t>& all = cable.cartridge.acceptedCommands();
  const std::vector<uint8_t> sent(all.begin() + long(commandsBefore), all.end());
  // Only the two save-info commands were sent, so the refusal comes before any backup or restore
  // command.
  EXPECT_EQ(sent, (std::vector<uint8_t>{link::CMD_SAVE_INFO, link::CMD_SAVE_INFO}));
  EXPECT_EQ(saveMemory(), before);
}

TEST_F(LibraryOverTheCable, ADamagedTransferShowsTheTransferErrorAndStoresNothing) {
  insert(3, "ZELDA", 0x0303);
  // Corrupts a CRC on the data coming to the PC, so the backup must fail, write no file and still
  // close its progress display.
  cable.cartridge.addFault({sim::FaultKind::BadCrc, sim::Direction::ToPc, 0});
  cable.ui.saveGameResults.push_back({false, "broken", ""});
  library.backupToPc();
  ASSERT_EQ(cable.ui.messages.size(), 1u);
  EXPECT_EQ(cable.ui.messages[0].text, "Error transferring savegame");
  EXPECT_FALSE(std::filesystem::exists(folder / "saves" / "ZELDA" / "broken.qbk"));
  EXPECT_EQ(progress.closes, 1) << "the progress display is closed on failure too";
}

TEST_F(LibraryOverTheCable, NoCartridgeAnswerMeansNoSaveToCopy) {
  insert(4);
  // With the cartridge refusing, the only result is the "Nothing to copy" message, and the
  // save-name dialog is never shown.
  cable.cartridge.addFault({sim::FaultKind::Refuse, sim::Direction::ToPc, 0, 0, 0});
  library.backupToPc();
  ASSERT_EQ(cable.ui.messages.size(), 1u);
  EXPECT_EQ(cable.ui.messages[0].text, "No savegame detected on cartridge");
  EXPECT_EQ(cable.ui.messages[0].caption, "Nothing to copy");
  EXPECT_TRUE(cable.ui.dialogs.empty());
}

}  // namespace
}  // namespace tovrik::cartridge
