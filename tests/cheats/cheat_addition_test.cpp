/*
 * Tests CheatAddition, which merges games read from files into a PC cheat database. A game not yet
 * listed is added in its sorted place, and cheats the list already holds are left out. A game
 * whose master code matches a listed game gives its new cheats to that game. With cartridge limits
 * on, adding stops at 255 cheats a game. The fixture's add() records the planned game and cheat
 * counts before apply() runs, so tests compare the plan with the counts returned per game.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cheat_list_helpers.h"
#include "cheats/cheat_addition.h"

namespace tovrik::cheats {
namespace {

using namespace tovrik::cheats::testing;
using Strings = std::vector<std::string>;

// The PC list (with placeholder rows) as it stands before files are added to it.
class AddingFiles : public ::testing::Test {
 protected:
  void have(const std::vector<CheatImageGame>& games) { pc.loadRecords(games, true); }
  // The default rules add placeholders and leave cartridge limits off, in the field order the
  // designated initializers elsewhere show.
  std::vector<AddedGame> add(const std::vector<CheatImageGame>& games, CopyRules rules = {true, false}) {
    CheatAddition addition(pc, games, ui);
    planned = {addition.gamesToAdd(), addition.cheatsToAdd()};
    return addition.apply(rules);
  }
  static Strings lines(const std::vector<AddedGame>& added) {
    Strings out;
    for (const AddedGame& game : added) out.push_back(game.name + " " + std::to_string(game.cheats));
    return out;
  }

  tovrik::testing::FakeUi ui;
  CheatDatabase pc{ui};
  std::pair<int, int> planned;
};

TEST_F(AddingFiles, AddsNewGamesInTheirPlacesAndNothingTheSecondTime) {
  have({game("Banjo", {cheat("Old")})});
  const std::vector<CheatImageGame> files = {game("Zelda", {masterCode(), cheat("Hearts", {"020000000001"})}),
                                             game("Alpha", {cheat("Lives", {"020000000002"}), cheat("Empty")})};
  // Zelda counts its master code and Hearts, and Alpha counts Lives and Empty. That plans 2 games
  // and 4 cheats, and both go in sorted around the existing Banjo.
  EXPECT_EQ(lines(add(files)), (Strings{"Zelda 2", "Alpha 2"}));
  EXPECT_EQ(planned, std::make_pair(2, 4));
  const Strings once = outline(pc);
  EXPECT_EQ(once, (Strings{"<ADD NEW GAME>", "Alpha", "  <ADD NEW CHEAT>", "  Lives", "    <ADD NEW CODE>",
                           "    020000000002", "  Empty", "    <ADD NEW CODE>", "Banjo", "  <ADD NEW CHEAT>", "  Old",
                           "Zelda", "  <ADD NEW CHEAT>", "  (m)", "    <ADD NEW CODE>", "    900000000001",
                           "    100000000000", "    200000000000", "  Hearts", "    <ADD NEW CODE>",
                           "    020000000001"}));
  // Adding the same files again finds every game and cheat already present, so the plan is empty
  // and the list unchanged.
  EXPECT_EQ(lines(add(files)), (Strings{"Zelda 0", "Alpha 0"}));
  EXPECT_EQ(planned, std::make_pair(0, 0));
  EXPECT_EQ(outline(pc), once);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(AddingFiles, MergesIntoTheGameWithTheMasterCodeLeavingOutWhatItHolds) {
  // The file's game has another name; its master code finds "Zelda (E)", whose "Hearts" differs
  // only in a code and so is a cheat of its own.
  have({game("Zelda (E)", {masterCode(), cheat("Hearts", {"020000000009"}), cheat("Rupees", {"020000000003"})})});
  // Rupees matches exactly and is left out. Hearts differs in its code, so it alone is added after
  // the existing cheats, and the game keeps the name "Zelda (E)".
  EXPECT_EQ(lines(add({game("Zelda", {masterCode(), cheat("Hearts", {"020000000001"}),
                                      cheat("Rupees", {"020000000003"})})})),
            (Strings{"Zelda 1"}));
  EXPECT_EQ(outline(pc), (Strings{"<ADD NEW GAME>", "Zelda (E)", "  <ADD NEW CHEAT>", "  (m)", "    <ADD NEW CODE>",
                                  "    900000000001", "    100000000000", "    200000000000", "  Hearts",
                                  "    <ADD NEW CODE>", "    020000000009", "  Rupees", "    <ADD NEW CODE>",
                                  "    020000000003", "  Hearts", "    <ADD NEW CODE>", "    020000000001"}));
}

TEST_F(AddingFiles, StopsAtTheCartridgesLimitOf255CheatsAGame) {
  have({});
  const std::vector<AddedGame> added = add({game("Big", manyCheats(256)), game("After", {cheat("One")})},
                                           {.addPlaceholders = true, .cartridgeLimits = true});
  // 256 cheats for Big plus one for After gives 257 planned.
  EXPECT_EQ(planned, std::make_pair(2, 257));
  // Big stops at 255 and After is never added, so reaching the limit ends the whole addition with
  // one message.
  EXPECT_EQ(lines(added), (Strings{"Big 255", "After 0"}));
  EXPECT_EQ(pc.cheatCount(indexOf(pc, KindGame, "Big")), 255);
  EXPECT_EQ(indexOf(pc, KindGame, "After"), kNoRow);
  EXPECT_EQ(messageTexts(ui),
            (Strings{"This game has too many cheats, please delete some unwanted cheats and try again."}));
}

}  // namespace
}  // namespace tovrik::cheats
