/*
 * Tests the editing operations of CheatDatabase against a fully expanded list shown in a
 * RecordingListView. Deletes ask for confirmation through FakeUi messages, renames and additions
 * take their text from FakeUi edit dialogs, and activating a shown position either adds a row
 * through a placeholder or toggles a game or cheat open. FakeUi answers from queues filled by
 * okNextEdit, cancelNextEdit and answers, and records every message and dialog so the tests can
 * check wording and count. As these tests use it, an empty queue confirms messages but cancels
 * edit dialogs.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cheat_list_helpers.h"

namespace tovrik::cheats {
namespace {

using namespace tovrik::cheats::testing;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;
using Strings = std::vector<std::string>;

// A PC-style list with placeholders, every game and cheat open, shown in a list control.
class OpenList : public ::testing::Test {
 protected:
  // Every row is expanded before the refresh, so every row has a list position and view.texts
  // matches the outline without its indentation.
  void load(const std::vector<CheatImageGame>& games) {
    db.loadRecords(games, true);
    expandAll(db);
    db.refreshList(view);
  }
  // Looks up each row by kind and text, then selects its shown position in the view.
  void select(const std::vector<std::pair<RowFlags, std::string>>& picks) {
    std::vector<int> rows;
    for (const auto& [kind, text] : picks) rows.push_back(indexOf(db, kind, text));
    selectRows(db, view, rows);
  }
  // The list position of the first row of that kind and text; for placeholders this is the one
  // under the first game or cheat.
  uint32_t shownAt(RowFlags kind, const std::string& text) { return db.At(indexOf(db, kind, text)).listPosition(); }

  tovrik::testing::FakeUi ui;
  tovrik::testing::RecordingListView view;
  CheatDatabase db{ui};
};

std::vector<CheatImageGame> twoGames() {
  return {game("Mario", {cheat("Lives", {"020000000001", "020000000002"}), cheat("Time", {"020000000003"})}),
          game("Zelda", {cheat("Hearts", {"030000000001"})})};
}

// Deleting a cheat also takes its add-code row and codes. The view ends with 11 rows, one per
// remaining row, so the view is refreshed as part of the delete.
TEST_F(OpenList, DeletingACheatTakesItsPlaceholderAndCodes) {
  load(twoGames());
  select({{KindCheat, "Lives"}});
  EXPECT_TRUE(db.deleteSelected(view));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "OK to delete 'Lives'?");
  EXPECT_EQ(ui.messages[0].caption, "Confirm");
  EXPECT_EQ(ui.messages[0].buttons, MessageButtons::OkCancel);
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  Time", "    <ADD NEW CODE>",
                                  "    020000000003", "Zelda", "  <ADD NEW CHEAT>", "  Hearts", "    <ADD NEW CODE>",
                                  "    030000000001"}));
  EXPECT_EQ(view.count(), 11);
}

// The cheat keeps its add-code row even with no codes left, although a cheat loaded without codes
// gets none.
TEST_F(OpenList, DeletingTheLastCodeLeavesTheCheatWithItsPlaceholder) {
  load(twoGames());
  select({{KindCode, "020000000003"}});
  EXPECT_TRUE(db.deleteSelected(view));
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  Lives", "    <ADD NEW CODE>",
                                  "    020000000001", "    020000000002", "  Time", "    <ADD NEW CODE>", "Zelda",
                                  "  <ADD NEW CHEAT>", "  Hearts", "    <ADD NEW CODE>", "    030000000001"}));
}

// More than one row selected gives a single, differently worded and captioned question. A selected
// game goes with all its rows, and the selected add-game row is ignored.
TEST_F(OpenList, DeletingSeveralRowsAsksOnceAndTakesGamesWhole) {
  load(twoGames());
  select({{KindGame, "Mario"}, {KindCode, "030000000001"}, {KindAddGame, "<ADD NEW GAME>"}});
  EXPECT_TRUE(db.deleteSelected(view));
  EXPECT_EQ(messageTexts(ui), (Strings{"OK to permenantly delete all selected items?"}));
  EXPECT_EQ(ui.messages[0].caption, "Delete");
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Zelda", "  <ADD NEW CHEAT>", "  Hearts", "    <ADD NEW CODE>"}));
}

TEST_F(OpenList, CancellingADeleteChangesNothing) {
  load(twoGames());
  const Strings before = outline(db);
  select({{KindGame, "Zelda"}});
  ui.answers.push_back(MessageAnswer::Cancel);
  // The answer queued above is Cancel, so deleteSelected returns false and nothing is removed.
  EXPECT_FALSE(db.deleteSelected(view));
  EXPECT_EQ(outline(db), before);
}

// Rows 0, 2 and 4 are the first add-game, add-cheat and add-code rows. With only placeholders (and
// an index past the end) to delete, nothing is asked and every call returns false.
TEST_F(OpenList, PlaceholdersAreNeverDeleted) {
  load(twoGames());
  const Strings before = outline(db);
  selectRows(db, view, {0, 2, 4});  // "<ADD NEW GAME>", "<ADD NEW CHEAT>", "<ADD NEW CODE>"
  EXPECT_FALSE(db.deleteSelected(view));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_FALSE(db.deleteRow(2, false, view));
  Selection selection;
  fill(selection, {0, 4, 500});
  EXPECT_FALSE(db.deleteRows(selection, false));
  EXPECT_EQ(outline(db), before);
}

// With false passed, deleteRow asks nothing, and the view already shows the game gone without a
// further refresh.
TEST_F(OpenList, DeletesOneGivenRowWithoutAsking) {
  load(twoGames());
  EXPECT_TRUE(db.deleteRow(indexOf(db, KindGame, "Mario"), false, view));
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Zelda", "<ADD NEW CHEAT>", "Hearts", "<ADD NEW CODE>",
                                   "030000000001"}));
}

// A renamed game moves, with its placeholder, cheats and codes, to the place its new name sorts
// to.
TEST_F(OpenList, RenamingAGameMovesItToItsSortedPlace) {
  load({game("Banjo"), game("Mario", {cheat("Lives", {"020000000001"})}), game("Zelda")});
  ui.okNextEdit("Zzz");
  EXPECT_TRUE(db.editRow(indexOf(db, KindGame, "Mario")));
  db.refreshList(view);
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Edit Game Name");
  EXPECT_EQ(ui.dialogs[0].initialText, "Mario");
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Banjo", "  <ADD NEW CHEAT>", "Zelda", "  <ADD NEW CHEAT>",
                                  "Zzz", "  <ADD NEW CHEAT>", "  Lives", "    <ADD NEW CODE>", "    020000000001"}));
  EXPECT_EQ(view.text(5), "Zzz");
}

// A new name that matches an existing game's key places the edited game just before that game,
// keeping its own cheat with it.
TEST_F(OpenList, ANameOfAnExistingGamePlacesTheEditedGameBeforeIt) {
  load({game("Banjo"), game("Mario"), game("Zelda", {cheat("Hearts")})});
  ui.okNextEdit("MARIO");
  EXPECT_TRUE(db.editRow(indexOf(db, KindGame, "Zelda")));
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Banjo", "  <ADD NEW CHEAT>", "MARIO", "  <ADD NEW CHEAT>",
                                  "  Hearts", "Mario", "  <ADD NEW CHEAT>"}));
}

// Queued answers are used in order: the third dialog, for "Time", is cancelled, so that edit
// returns false and the name stays.
TEST_F(OpenList, EditsCheatAndCodeTextsAndKeepsThemOnCancel) {
  load(twoGames());
  ui.okNextEdit("More lives");
  ui.okNextEdit("0200A0FF0012");
  ui.cancelNextEdit();
  EXPECT_TRUE(db.editRow(indexOf(db, KindCheat, "Lives")));
  EXPECT_TRUE(db.editRow(indexOf(db, KindCode, "020000000001")));
  EXPECT_FALSE(db.editRow(indexOf(db, KindCheat, "Time")));
  EXPECT_NE(indexOf(db, KindCheat, "More lives"), kNoRow);
  EXPECT_NE(indexOf(db, KindCode, "0200A0FF0012"), kNoRow);
  EXPECT_NE(indexOf(db, KindCheat, "Time"), kNoRow);
  ASSERT_EQ(ui.dialogs.size(), 3u);
  EXPECT_EQ(ui.dialogs[1].title, "Edit Code");
  EXPECT_EQ(ui.dialogs[1].initialText, "020000000001");
}

// Position 0 is the add-game row. The new game is placed by sort key, gets its own add-cheat row,
// starts expanded, and the view is refreshed and scrolled to its position 3.
TEST_F(OpenList, AddsAGameAtItsSortedPlaceOpenAndScrolledTo) {
  load({game("Banjo"), game("Zelda")});
  ui.okNextEdit("Mario");
  EXPECT_TRUE(db.activateRow(0, false, view));
  EXPECT_EQ(ui.dialogs[0].title, "Edit Game Name");
  EXPECT_EQ(ui.dialogs[0].initialText, "");
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Banjo", "  <ADD NEW CHEAT>", "Mario", "  <ADD NEW CHEAT>",
                                  "Zelda", "  <ADD NEW CHEAT>"}));
  EXPECT_TRUE(db.At(3).flags & Expanded);
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Banjo", "<ADD NEW CHEAT>", "Mario", "<ADD NEW CHEAT>", "Zelda",
                                   "<ADD NEW CHEAT>"}));
  EXPECT_EQ(view.lastEnsured, 3);
}

// Duplicates are found by sort key: "mario" matches "Mario", and "Beta" matches "~xBeta". The
// refusal leaves the list unchanged and shows one message per attempt.
TEST_F(OpenList, RefusesANewGameWhoseNameAlreadyExists) {
  load({game("~xBeta"), game("Mario")});
  const Strings before = outline(db);
  for (const std::string name : {"mario", "Beta"}) {
    ui.messages.clear();
    ui.okNextEdit(name);
    EXPECT_FALSE(db.activateRow(0, false, view)) << name;
    EXPECT_EQ(outline(db), before);
    ASSERT_EQ(ui.messages.size(), 1u);
    EXPECT_EQ(ui.messages[0].text, "Game '" + name + "'\n already exists.");
    EXPECT_EQ(ui.messages[0].caption, "Duplicate game");
  }
}

// The first add-cheat row shown belongs to "Plain", so "New" goes right after it. In "Coded" the
// new cheat goes after the master code "(m)" and its codes. Each new cheat gets an add-code row
// and starts expanded.
TEST_F(OpenList, AddsACheatFirstInTheGameAfterItsMasterCode) {
  load({game("Plain", {cheat("Old")}), game("Coded", {cheat("Old"), masterCode("0001")})});
  ui.okNextEdit("New");
  ui.okNextEdit("Newer");
  EXPECT_TRUE(db.activateRow(shownAt(KindAddCheat, "<ADD NEW CHEAT>"), false, view));
  const int coded = indexOf(db, KindGame, "Coded");
  EXPECT_TRUE(db.activateRow(db.At(coded + 1).listPosition(), false, view));
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Plain", "  <ADD NEW CHEAT>", "  New", "    <ADD NEW CODE>",
                                  "  Old", "Coded", "  <ADD NEW CHEAT>", "  Old", "  (m)", "    <ADD NEW CODE>",
                                  "    900000000001", "    100000000000", "    200000000000", "  Newer",
                                  "    <ADD NEW CODE>"}));
  EXPECT_TRUE(db.At(3).flags & Expanded);
  EXPECT_EQ(ui.dialogs[0].title, "Edit Cheat Name");
}

// The new code goes right after the add-code row, ahead of the cheat's earlier codes.
TEST_F(OpenList, AddsACodeFirstInItsCheat) {
  load(twoGames());
  ui.okNextEdit("0200A0FF0012");
  EXPECT_TRUE(db.activateRow(shownAt(KindAddCode, "<ADD NEW CODE>"), false, view));
  EXPECT_EQ(outline(db)[4], "    <ADD NEW CODE>");
  EXPECT_EQ(outline(db)[5], "    0200A0FF0012");
  EXPECT_EQ(db.codeCount(indexOf(db, KindCheat, "Lives")), 3);
}

// An 11-character code is refused with a message, and the cheat keeps its two codes.
TEST_F(OpenList, RefusesACodeThatIsNotTwelveCharacters) {
  load(twoGames());
  ui.okNextEdit("0200A0FF001");
  EXPECT_FALSE(db.activateRow(shownAt(KindAddCode, "<ADD NEW CODE>"), false, view));
  EXPECT_EQ(messageTexts(ui), (Strings{"Code MUST be 12 characters long"}));
  EXPECT_EQ(db.codeCount(indexOf(db, KindCheat, "Lives")), 2);
}

// With true passed, a game with 255 cheats and a cheat with 255 codes take no more, and the
// refusals come before any dialog. So the one queued "spare" is still waiting and is used by the
// later call with false, which brings the game to 256 cheats.
TEST_F(OpenList, TheCartridgeListTakesNo256thCheatOrCode) {
  std::vector<std::string> codes(255, "020000000001");
  load({game("Full", manyCheats(255)), game("Long", {cheat("huge", codes)})});
  const int full = indexOf(db, KindGame, "Full");
  const int huge = indexOf(db, KindCheat, "huge");
  ui.okNextEdit("spare");
  EXPECT_FALSE(db.activateRow(db.At(full + 1).listPosition(), true, view));
  EXPECT_FALSE(db.activateRow(db.At(huge + 1).listPosition(), true, view));
  EXPECT_EQ(messageTexts(ui), (Strings{"Cannot add any more cheats to this game", "Cannot add any more codes to this cheat"}));
  EXPECT_EQ(ui.messages[0].caption, "Too many cheats");
  EXPECT_EQ(ui.messages[1].caption, "Too many codes");
  EXPECT_EQ(ui.messages[1].icon, MessageIcon::Stop);
  EXPECT_TRUE(ui.dialogs.empty());
  // The PC list has no such limit.
  EXPECT_TRUE(db.activateRow(db.At(full + 1).listPosition(), false, view));
  EXPECT_EQ(db.cheatCount(full), 256);
}

// Activating a game or cheat only toggles it closed here, returns false and opens no dialog; a
// position no row holds does nothing.
TEST_F(OpenList, ActivatingGamesAndCheatsOpensAndClosesThem) {
  load(twoGames());
  EXPECT_FALSE(db.activateRow(shownAt(KindGame, "Mario"), false, view));
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "Zelda", "<ADD NEW CHEAT>", "Hearts", "<ADD NEW CODE>",
                                   "030000000001"}));
  EXPECT_FALSE(db.activateRow(shownAt(KindCheat, "Hearts"), false, view));
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "Zelda", "<ADD NEW CHEAT>", "Hearts"}));
  EXPECT_FALSE(db.activateRow(4000, false, view));
  EXPECT_TRUE(ui.dialogs.empty());
}

TEST_F(OpenList, ACancelledAddAddsNothing) {
  load(twoGames());
  const Strings before = outline(db);
  // No edit answers are queued, so both dialogs are cancelled, yet both were still opened.
  EXPECT_FALSE(db.activateRow(0, false, view));
  EXPECT_FALSE(db.activateRow(shownAt(KindAddCode, "<ADD NEW CODE>"), false, view));
  EXPECT_EQ(outline(db), before);
  EXPECT_EQ(ui.dialogs.size(), 2u);
}

}  // namespace
}  // namespace tovrik::cheats
