/*
 * Drives the keyboard helpers that open and close rows of two list panes, using a fake UI and a
 * list view that records its rows and selection. For the cheat pane, openSelectedRow and
 * closeSelectedRow act on a CheatDatabase whose tree is shown in the pane. For the save pane,
 * openSelectedGroup and closeSelectedGroup act on a SaveLibrary built from save files written
 * under a temporary data root. Each test selects a row by its text, calls a helper and reads back
 * the rows and the selection.
 */
#include "window/pane_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"
#include "saves/save_test_helpers.h"

namespace tovrik::window {
namespace {

using cheats::CheatImageGame;
using Strings = std::vector<std::string>;

// A PC list with two games, the first with two cheats of one code each.
class CheatPaneKeys : public ::testing::Test {
 protected:
  void SetUp() override {
    CheatImageGame alpha{"Alpha", {{"Lives", {{0x02000000, 1}}}, {"Gold", {{0x02000004, 2}}}}};
    CheatImageGame bravo{"Bravo", {{"Jump", {{0x02000008, 3}}}}};
    database.loadRecords({alpha, bravo}, true);
    database.refreshList(pane);
  }
  void select(const std::string& text) {
    pane.clearSelection();
    const Strings shown = pane.texts();
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == text) pane.setSelected(static_cast<int>(i), true);
    }
    // The helpers need exactly one selected row, so a text that is missing or shown twice fails
    // here.
    ASSERT_EQ(pane.selected.size(), 1u) << text;
  }
  std::string selectedText() const {
    return pane.selected.size() == 1 ? pane.text(*pane.selected.begin()) : std::string("(none)");
  }

  testing::FakeUi ui;
  // Declared after ui because it is built from it, and members are constructed in declaration
  // order.
  cheats::CheatDatabase database{ui};
  testing::RecordingListView pane;
};

TEST_F(CheatPaneKeys, OpenShowsARowsChildrenAndCloseHidesThemKeepingTheSelection) {
  select("Alpha");
  // Returns false: opening a game adds nothing, it only shows the cheats under an add-cheat
  // placeholder.
  EXPECT_FALSE(openSelectedRow(database, pane, false, false));
  EXPECT_EQ(pane.texts(), (Strings{"<ADD NEW GAME>", "Alpha", "<ADD NEW CHEAT>", "Lives", "Gold", "Bravo"}));
  EXPECT_EQ(selectedText(), "Alpha");
  // Opening an open game does nothing; so does Right on a placeholder.
  openSelectedRow(database, pane, false, false);
  EXPECT_EQ(pane.count(), 6);
  select("Lives");
  openSelectedRow(database, pane, false, true);
  // A code shows as its address in eight hex digits followed by its value in four.
  EXPECT_EQ(pane.texts(),
            (Strings{"<ADD NEW GAME>", "Alpha", "<ADD NEW CHEAT>", "Lives", "<ADD NEW CODE>", "020000000001", "Gold",
                     "Bravo"}));

  // Left on a code closes its cheat, then on the cheat its game.
  select("020000000001");
  // Closing from a code closes the cheat that owns it and moves the selection up to that cheat,
  // leaving six rows.
  closeSelectedRow(database, pane);
  EXPECT_EQ(selectedText(), "Lives");
  EXPECT_EQ(pane.count(), 6);
  closeSelectedRow(database, pane);  // Lives is closed now: its game closes
  EXPECT_EQ(selectedText(), "Alpha");
  EXPECT_EQ(pane.texts(), (Strings{"<ADD NEW GAME>", "Alpha", "Bravo"}));
  closeSelectedRow(database, pane);  // a closed game stays as it is
  EXPECT_EQ(pane.count(), 3);
  EXPECT_EQ(selectedText(), "Alpha");
}

TEST_F(CheatPaneKeys, EnterOnAPlaceholderAddsThroughItAndNothingHappensWithoutOneSelectedRow) {
  select("<ADD NEW GAME>");
  EXPECT_FALSE(openSelectedRow(database, pane, false, false));  // Right does not add
  EXPECT_TRUE(ui.dialogs.empty());
  // Scripts the answer to the next edit dialog, which Enter on the game placeholder asks for
  // before the game is added.
  ui.okNextEdit("Charlie");
  EXPECT_TRUE(openSelectedRow(database, pane, false, true));
  EXPECT_GE(database.findGameByName("Charlie"), 0);

  pane.clearSelection();
  EXPECT_FALSE(openSelectedRow(database, pane, false, true));
  const Strings before = pane.texts();
  pane.setSelected(1, true);
  pane.setSelected(2, true);
  // With two rows selected neither open nor close changes anything.
  EXPECT_FALSE(openSelectedRow(database, pane, false, true));
  closeSelectedRow(database, pane);
  EXPECT_EQ(pane.texts(), before);
}

// A library of two groups, the first with two saves.
class SaveGroupKeys : public saves::testing::TempDataRoot {
 protected:
  void SetUp() override {
    TempDataRoot::SetUp();
    for (const char* file : {"One.qbk", "Two.qbk"}) {
      writeFile(saves() / "ALPHA" / file,
                saves::testing::saveFileBytes(saves::testing::headerFor(4, 0x0101, "ALPHA", 8192),
                                              saves::testing::patternData(8192)));
    }
    // An empty folder still shows as a group.
    std::filesystem::create_directories(saves() / "BRAVO");
    library.build();
    library.refreshList();
  }
  void select(const std::string& text) {
    pane.clearSelection();
    const Strings shown = pane.texts();
    // Unlike the cheat pane's helper, this does not check how many rows matched.
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == text) pane.setSelected(static_cast<int>(i), true);
    }
  }
  std::string selectedText() const {
    return pane.selected.size() == 1 ? pane.text(*pane.selected.begin()) : std::string("(none)");
  }

  testing::FakeUi ui;
  testing::RecordingListView pane;
  saves::testing::ScriptedCartridge cartridge;
  // Declared last because it is built from root, ui, pane and cartridge.
  saves::SaveLibrary library{root, ui, pane, cartridge};
};

TEST_F(SaveGroupKeys, OpenShowsAGroupsSavesAndCloseFromASaveClosesItsGroup) {
  select("ALPHA");
  openSelectedGroup(library, pane);
  // Saves show by file name without the .qbk extension.
  EXPECT_EQ(pane.texts(), (Strings{"ALPHA", "One", "Two", "BRAVO"}));
  EXPECT_EQ(selectedText(), "ALPHA");
  select("Two");
  // The selection stays on the save, and it is that save which the next close uses to find its
  // group.
  openSelectedGroup(library, pane);  // a save opens nothing
  EXPECT_EQ(pane.count(), 4);
  closeSelectedGroup(library, pane);
  EXPECT_EQ(pane.texts(), (Strings{"ALPHA", "BRAVO"}));
  EXPECT_EQ(selectedText(), "ALPHA");
  closeSelectedGroup(library, pane);  // closed already
  EXPECT_EQ(pane.texts(), (Strings{"ALPHA", "BRAVO"}));
}

}  // namespace
}  // namespace tovrik::window
