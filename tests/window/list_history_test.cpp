/*
 * Tests ListHistory, a single undo/redo order over whole-list snapshots of the PC and cartridge
 * cheat lists. The fixture drives real CheatDatabase objects through a fake UI and recording
 * panes. change() runs a command, refreshes its pane and records a snapshot; undo() and redo()
 * take the list and rows a step yields, restore them with restoreRows and refresh. reset() sets a
 * list's baseline, against which modified() is judged. History depth and held bytes are both
 * bounded.
 */
#include "window/list_history.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cheats/cheat_database.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"

namespace tovrik::window {
namespace {

using cheats::CheatDatabase;
using cheats::CheatImageGame;

// Compares only row texts, so other row fields such as flags do not affect the checks.
std::vector<std::string> texts(const ListRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.text);
  return out;
}

// Two games on the PC and one on the cartridge, as a user finds them after a load.
class TwoListsWithHistory : public ::testing::Test {
 public:
  void SetUp() override {
    pc.loadRecords({game("Alpha", {"Infinite lives"}), game("Bravo", {"Max gold"})}, true);
    cartridge.loadRecords({game("Zulu", {"Moon jump"})}, true);
    pc.refreshList(pcPane);
    cartridge.refreshList(cartridgePane);
    // Reset after the first refresh, so the loaded state is each list's unmodified baseline.
    history.reset(EditedList::Pc, snapshotRows(pc));
    history.reset(EditedList::Cartridge, snapshotRows(cartridge));
  }

  static CheatImageGame game(std::string name, std::vector<std::string> cheatNames) {
    CheatImageGame g;
    g.name = std::move(name);
    for (auto& cheatName : cheatNames) {
      g.cheats.push_back({std::move(cheatName), {{0x02000000, 0x0063}}});
    }
    return g;
  }

  CheatDatabase& database(EditedList list) { return list == EditedList::Pc ? pc : cartridge; }
  testing::RecordingListView& pane(EditedList list) { return list == EditedList::Pc ? pcPane : cartridgePane; }

  // A command on `list`, recorded as the window records it.
  void change(EditedList list, const std::function<bool()>& command) {
    // ASSERT in a void helper only leaves change(), so a failed command is neither refreshed nor
    // recorded.
    ASSERT_TRUE(command());
    database(list).refreshList(pane(list));
    history.record(list, snapshotRows(database(list)));
  }
  void selectText(EditedList list, const std::string& text) {
    const auto shown = pane(list).texts();
    for (size_t i = 0; i < shown.size(); ++i) {
      // Selects every row with matching text, adding to any selection already made.
      if (shown[i] == text) pane(list).setSelected(static_cast<int>(i), true);
    }
  }
  bool undo() { return apply(&ListHistory::undo); }
  bool redo() { return apply(&ListHistory::redo); }
  // Shared by undo and redo through a member pointer. The step names the list and fills its rows,
  // and returns false when it has nothing to apply, in which case neither database is touched.
  bool apply(bool (ListHistory::*step)(EditedList&, ListRows&)) {
    EditedList list{};
    ListRows rows;
    if (!(history.*step)(list, rows)) return false;
    // Refreshing after the restore makes the pane show the restored rows, which the shownBefore
    // checks rely on.
    restoreRows(database(list), rows);
    database(list).refreshList(pane(list));
    return true;
  }

  testing::FakeUi ui;
  CheatDatabase pc{ui};
  CheatDatabase cartridge{ui};
  testing::RecordingListView pcPane;
  testing::RecordingListView cartridgePane;
  ListHistory history;
};

TEST_F(TwoListsWithHistory, EveryKindOfChangeIsTakenBackAndMadeAgain) {
  struct Case {
    const char* name;
    EditedList list;
    std::function<bool(TwoListsWithHistory&)> command;
  };
  const Case cases[] = {
      {"copy to the cartridge", EditedList::Cartridge,
       [](TwoListsWithHistory& t) {
         t.selectText(EditedList::Pc, "Bravo");
         // Copies the selected Bravo from the PC into the cartridge. Only the cartridge's rows
         // change, so the case is recorded against Cartridge.
         return CheatDatabase::copySelection(true, t.pc, t.pcPane, t.cartridge, t.cartridgePane, {false, true});
       }},
      {"delete", EditedList::Pc,
       [](TwoListsWithHistory& t) {
         // Queues an Ok answer on the fake UI before the delete runs.
         t.ui.answers.push_back(platform::MessageAnswer::Ok);
         t.selectText(EditedList::Pc, "Alpha");
         return t.pc.deleteSelected(t.pcPane);
       }},
      {"rename", EditedList::Cartridge,
       [](TwoListsWithHistory& t) {
         // Makes the fake UI accept the next edit with this text.
         t.ui.okNextEdit("Aardvark");
         return t.cartridge.editRow(t.cartridge.findGameByName("Zulu"));
       }},
      {"add a game", EditedList::Pc,
       [](TwoListsWithHistory& t) {
         t.ui.okNextEdit("Charlie");
         return t.pc.activateRow(0, false, t.pcPane);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ListRows before = snapshotRows(database(c.list));
    const std::vector<std::string> shownBefore = pane(c.list).texts();
    // The snapshot is recorded after the command, so undo can bring back the state captured in
    // before.
    change(c.list, [&] { return c.command(*this); });
    const ListRows after = snapshotRows(database(c.list));
    ASSERT_NE(texts(after), texts(before));
    EXPECT_TRUE(history.modified(c.list));

    ASSERT_TRUE(undo());
    EXPECT_EQ(texts(snapshotRows(database(c.list))), texts(before));
    // The pane's texts must match as well, which holds only because apply() refreshes after
    // restoring.
    EXPECT_EQ(pane(c.list).texts(), shownBefore);
    EXPECT_FALSE(history.modified(c.list));

    ASSERT_TRUE(redo());
    EXPECT_EQ(texts(snapshotRows(database(c.list))), texts(after));
    EXPECT_TRUE(history.modified(c.list));
    // The last undo and clearing the selection return the fixture to its loaded state for the next
    // case.
    ASSERT_TRUE(undo());
    pane(c.list).clearSelection();
  }
}

TEST_F(TwoListsWithHistory, UndoFollowsTheOrderOfChangesAcrossBothLists) {
  ui.okNextEdit("Aardvark");
  change(EditedList::Cartridge, [&] { return cartridge.editRow(cartridge.findGameByName("Zulu")); });
  ui.answers.push_back(platform::MessageAnswer::Ok);
  selectText(EditedList::Pc, "Bravo");
  change(EditedList::Pc, [&] { return pc.deleteSelected(pcPane); });

  // Steps come back newest first, whichever list they belong to.
  ASSERT_TRUE(undo());  // the PC delete first
  EXPECT_GE(pc.findGameByName("Bravo"), 0);
  EXPECT_GE(cartridge.findGameByName("Aardvark"), 0);
  EXPECT_TRUE(history.modified(EditedList::Cartridge));
  EXPECT_FALSE(history.modified(EditedList::Pc));
  ASSERT_TRUE(undo());  // then the cartridge rename
  EXPECT_GE(cartridge.findGameByName("Zulu"), 0);
  EXPECT_FALSE(history.modified(EditedList::Cartridge));
  // Both lists are back at their reset baselines, so nothing is left to undo.
  EXPECT_FALSE(undo());
}

TEST_F(TwoListsWithHistory, ANewChangeDropsTheRedoStepsAndAnUnchangedListRecordsNothing) {
  ui.okNextEdit("Aardvark");
  change(EditedList::Cartridge, [&] { return cartridge.editRow(cartridge.findGameByName("Zulu")); });
  ASSERT_TRUE(undo());
  ASSERT_TRUE(history.canRedo());
  ui.okNextEdit("Yankee");
  change(EditedList::Cartridge, [&] { return cartridge.editRow(cartridge.findGameByName("Zulu")); });
  // Recording a change after an undo discards the redo steps.
  EXPECT_FALSE(history.canRedo());

  // Opening a game only changes what is shown; the history keeps one step.
  cartridge.activateRow(1, true, cartridgePane);
  // A snapshot equal to the list's latest recorded state adds no step, so only the Yankee rename
  // remains.
  history.record(EditedList::Cartridge, snapshotRows(cartridge));
  history.record(EditedList::Cartridge, snapshotRows(cartridge));
  EXPECT_EQ(history.steps(), 1u);
}

TEST_F(TwoListsWithHistory, AWriteIsWhereTheListsHistoryBeginsAndTheOtherListKeepsItsOwn) {
  ui.okNextEdit("Aardvark");
  change(EditedList::Cartridge, [&] { return cartridge.editRow(cartridge.findGameByName("Zulu")); });
  ui.okNextEdit("Alpine");
  change(EditedList::Pc, [&] { return pc.editRow(pc.findGameByName("Alpha")); });

  // Resetting after both changes makes the renamed cartridge the new baseline, so that rename can
  // no longer be undone.
  history.reset(EditedList::Cartridge, snapshotRows(cartridge));  // written to the cartridge
  EXPECT_FALSE(history.modified(EditedList::Cartridge));
  ASSERT_TRUE(undo());
  EXPECT_GE(pc.findGameByName("Alpha"), 0);
  EXPECT_GE(cartridge.findGameByName("Aardvark"), 0);  // the written state is not undone
  // Only the PC rename was undoable; the cartridge steps before its reset are gone.
  EXPECT_FALSE(undo());
}

TEST(ListHistory, KeepsItsDepthAndMemoryBoundedDroppingTheOldestSteps) {
  ListHistory history;
  // Every row is a game holding 200 copies of one letter, so each row's text alone is 200 bytes.
  auto rows = [](size_t count, char fill) {
    ListRows out(count);
    for (auto& row : out) {
      row.flags = cheats::KindGame;
      row.text.assign(200, fill);
    }
    return out;
  };
  history.reset(EditedList::Pc, rows(1, 'a'));
  // Alternating 'b' and 'c' makes each state differ from the last, so all kUndoDepth + 20 records
  // count and the oldest 20 must be dropped.
  for (size_t i = 0; i < kUndoDepth + 20; ++i) history.record(EditedList::Pc, rows(1, static_cast<char>('b' + i % 2)));
  EXPECT_EQ(history.steps(), kUndoDepth);
  // The load state has gone: every state now differs from it.
  EditedList list{};
  ListRows back;
  // Undoes as far as possible. With the oldest steps dropped, the earliest reachable state is no
  // longer the 'a' baseline, so the list still reads as modified.
  while (history.undo(list, back)) {
  }
  EXPECT_TRUE(history.modified(EditedList::Pc));

  // Large lists: far fewer steps fit in the memory bound.
  const size_t bigRows = kUndoMemoryBytes / 200 / 8;
  history.reset(EditedList::Cartridge, rows(bigRows, 'x'));
  for (int i = 0; i < 20; ++i) history.record(EditedList::Cartridge, rows(bigRows, static_cast<char>('y' + i % 2)));
  // Old steps are dropped to stay within the memory bound, yet at least one step is always kept.
  EXPECT_LE(history.heldBytes(), kUndoMemoryBytes);
  EXPECT_LT(history.steps(), 20u);
  EXPECT_GE(history.steps(), 1u);
}

}  // namespace
}  // namespace tovrik::window
