/*
 * Tests CheatDatabase::copySelection and copyGames, which copy selected rows of one cheat list
 * (games, cheats or codes) into another and refresh the destination's view. A test picks rows by
 * kind and text, finds their indices with indexOf and selects them in the source view before
 * copying. The copy keeps games sorted, and asks before replacing a game with the same name key,
 * such as "MARIO" and "Mario". It merges cheats into the game holding the same master code and
 * refuses single codes. The 255-cheat and 255-code limits apply only when cartridgeLimits is set.
 * CopyOfManyGames checks that one copy of many games gives the same rows, flags and questions as
 * copying them one at a time.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cheat_list_helpers.h"

namespace tovrik::cheats {
namespace {

using namespace tovrik::cheats::testing;
using platform::MessageAnswer;
using platform::MessageIcon;
using Strings = std::vector<std::string>;

// The PC list as source and the cartridge list as destination, both with placeholder rows.
class PcToCartridge : public ::testing::Test {
 protected:
  void load(const std::vector<CheatImageGame>& source, const std::vector<CheatImageGame>& destination,
            bool sourcePlaceholders = true) {
    pc.loadRecords(source, sourcePlaceholders);
    // Every source row is expanded and shown, so any game, cheat or code can be selected through
    // pcView.
    expandAll(pc);
    pc.refreshList(pcView);
    cart.loadRecords(destination, true);
    cart.refreshList(cartView);
  }

  // Selects rows of the PC list by their text (a game, cheat or code) and copies them.
  bool copy(const std::vector<std::pair<RowFlags, std::string>>& picks, bool toCartridge = true,
            bool withPlaceholders = false) {
    std::vector<int> rows;
    for (const auto& [kind, text] : picks) rows.push_back(indexOf(pc, kind, text));
    selectRows(pc, pcView, rows);
    // The leading true lets the copy run; DoesNothingWithoutACartridge shows that false copies
    // nothing.
    return CheatDatabase::copySelection(true, pc, pcView, cart, cartView,
                                       {.addPlaceholders = withPlaceholders, .cartridgeLimits = toCartridge});
  }

  tovrik::testing::FakeUi ui;
  tovrik::testing::RecordingListView pcView, cartView;
  CheatDatabase pc{ui};
  CheatDatabase cart{ui};
};

TEST_F(PcToCartridge, DoesNothingWithoutACartridge) {
  load({game("Mario")}, {});
  // Row 1 is the game Mario, right after the "<ADD NEW GAME>" row.
  selectRows(pc, pcView, {1});
  EXPECT_FALSE(CheatDatabase::copySelection(false, pc, pcView, cart, cartView, {.cartridgeLimits = true}));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>"}));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PcToCartridge, CopiesAWholeGameToItsSortedPlace) {
  load({game("Mario", {cheat("Lives", {"0200A0FF0012"}), cheat("Empty")})}, {game("Banjo"), game("Zelda")});
  EXPECT_TRUE(copy({{KindGame, "Mario"}}));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>", "Banjo", "  <ADD NEW CHEAT>", "Mario", "  <ADD NEW CHEAT>",
                                    "  Lives", "    <ADD NEW CODE>", "    0200A0FF0012", "  Empty", "Zelda",
                                    "  <ADD NEW CHEAT>"}));
  // The view lists only the rows under expanded games, so Banjo's and Zelda's placeholders are
  // hidden while the copied Mario shows all of its rows.
  EXPECT_EQ(cartView.texts(), (Strings{"<ADD NEW GAME>", "Banjo", "Mario", "<ADD NEW CHEAT>", "Lives",
                                       "<ADD NEW CODE>", "0200A0FF0012", "Empty", "Zelda"}));
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PcToCartridge, AddsPlaceholdersWhenTheSourceHasNone) {
  load({game("Mario", {cheat("Lives", {"0200A0FF0012"}), cheat("Empty")})}, {}, /*sourcePlaceholders=*/false);
  // With addPlaceholders set, each copied cheat gets its own "<ADD NEW CODE>" row, even the
  // code-less Empty.
  EXPECT_TRUE(copy({{KindGame, "Mario"}}, false, /*withPlaceholders=*/true));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  Lives", "    <ADD NEW CODE>",
                                    "    0200A0FF0012", "  Empty", "    <ADD NEW CODE>"}));
}

TEST_F(PcToCartridge, GivesCheatsFromAListWithoutPlaceholdersTheirOwn) {
  load({game("Mario", {cheat("Lives", {"020000000001"}), cheat("Empty")})}, {game("Mario", {cheat("Old")})},
       /*sourcePlaceholders=*/false);
  // Copied cheats go after the destination Mario's existing Old, each given a code placeholder.
  EXPECT_TRUE(copy({{KindCheat, "Lives"}, {KindCheat, "Empty"}}, false, /*withPlaceholders=*/true));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  Old", "  Lives",
                                    "    <ADD NEW CODE>", "    020000000001", "  Empty", "    <ADD NEW CODE>"}));
}

TEST_F(PcToCartridge, TakesAGameOf255CheatsAndRefuses256) {
  load({game("Full", manyCheats(255)), game("Over", manyCheats(256))}, {});
  // The call still returns true because Full was copied; only Over is refused, with a message
  // naming it.
  EXPECT_TRUE(copy({{KindGame, "Full"}, {KindGame, "Over"}}));
  EXPECT_EQ(cart.cheatCount(indexOf(cart, KindGame, "Full")), 255);
  EXPECT_EQ(indexOf(cart, KindGame, "Over"), kNoRow);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Sorry!, The game Over has too many cheats to copy to GBA\nPlease select only the cheats that you would "
            "like to use\nthen select copy to GBA");
  EXPECT_EQ(ui.messages[0].caption, "Too many cheats");
}

TEST_F(PcToCartridge, TheCheatLimitHoldsForTheCartridgeOnly) {
  load({game("Over", manyCheats(256))}, {});
  // Without cartridge limits, all 256 cheats are kept and no message is shown.
  EXPECT_TRUE(copy({{KindGame, "Over"}}, /*toCartridge=*/false));
  EXPECT_EQ(cart.cheatCount(indexOf(cart, KindGame, "Over")), 256);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(PcToCartridge, RefusesAGameWithACheatOf256Codes) {
  const std::vector<std::string> codes255(255, "020000000001");
  std::vector<std::string> codes256 = codes255;
  codes256.push_back("020000000002");
  load({game("Fits", {cheat("big", codes255)}), game("Long", {cheat("ok"), cheat("huge", codes256)})}, {});
  // Long is refused whole, including its small "ok" cheat, while Fits goes in with 255 codes.
  EXPECT_TRUE(copy({{KindGame, "Fits"}, {KindGame, "Long"}}));
  EXPECT_EQ(cart.codeCount(indexOf(cart, KindCheat, "big")), 255);
  EXPECT_EQ(indexOf(cart, KindGame, "Long"), kNoRow);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text,
            "Sorry!, The game Long has a cheat with too many codes to copy to GBA\nPlease select only the cheats that "
            "you would like to use\nthen select copy to GBA");
  EXPECT_EQ(ui.messages[0].caption, "Too many codes");
}

TEST_F(PcToCartridge, AsksBeforeReplacingANamesake) {
  load({game("MARIO", {cheat("New", {"020000000001"})})}, {game("Mario", {cheat("Old")}), game("Zelda")});
  ui.answers.push_back(MessageAnswer::Cancel);
  // Cancel makes the copy return false and leaves the old game alone. Its Old cheat stays at row
  // 3, after Mario and its placeholder.
  EXPECT_FALSE(copy({{KindGame, "MARIO"}}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Game 'MARIO'\n already exists. OK to Replace?");
  EXPECT_EQ(ui.messages[0].caption, "Duplicate game");
  EXPECT_EQ(indexOf(cart, KindCheat, "Old"), 3);

  ui.answers.push_back(MessageAnswer::Ok);
  // With Ok, the source game replaces the namesake completely, taking its spelling and cheats and
  // dropping Old.
  EXPECT_TRUE(copy({{KindGame, "MARIO"}}));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>", "MARIO", "  <ADD NEW CHEAT>", "  New", "    <ADD NEW CODE>",
                                    "    020000000001", "Zelda", "  <ADD NEW CHEAT>"}));
}

TEST_F(PcToCartridge, MergesACheatIntoTheGameWithTheSameMasterCode) {
  load({game("Mario (E)", {masterCode("0001"), cheat("Lives", {"020000000001"})})},
       {game("Mario (U)", {masterCode("0001"), cheat("Old")}), game("Other", {masterCode("0002")})});
  // Lives goes to "Mario (U)", the game holding master code 0001, after its Old cheat. Row 1, that
  // game, is left expanded.
  EXPECT_TRUE(copy({{KindCheat, "Lives"}}));
  EXPECT_EQ(outline(cart),
            (Strings{"<ADD NEW GAME>", "Mario (U)", "  <ADD NEW CHEAT>", "  (m)", "    <ADD NEW CODE>",
                     "    900000000001", "    100000000000", "    200000000000", "  Old", "  Lives",
                     "    <ADD NEW CODE>", "    020000000001", "Other", "  <ADD NEW CHEAT>", "  (m)",
                     "    <ADD NEW CODE>", "    900000000002", "    100000000000", "    200000000000"}));
  EXPECT_TRUE(cart.At(1).flags & Expanded);
}

TEST_F(PcToCartridge, PutsTheMasterCodeOnTopOfTheGameOfTheSameName) {
  load({game("Mario", {masterCode("0001"), cheat("Lives", {"020000000001"})})}, {game("mario", {cheat("Old")})});
  // The destination game has no master code, so the source's master-code cheat goes in above the
  // existing cheats.
  EXPECT_TRUE(copy({{KindCheat, "Lives"}}));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>", "mario", "  <ADD NEW CHEAT>", "  (m)", "    <ADD NEW CODE>",
                                    "    900000000001", "    100000000000", "    200000000000", "  Old", "  Lives",
                                    "    <ADD NEW CODE>", "    020000000001"}));
}

TEST_F(PcToCartridge, CreatesTheGameForCheatsOfAGameItLacks) {
  load({game("Mario", {masterCode("0001"), cheat("Lives", {"020000000001"}), cheat("Time", {"020000000002"})})},
       {game("Zelda")});
  // No destination game holds master code 0001, so Mario is created with that cheat and placed in
  // sorted order before Zelda.
  EXPECT_TRUE(copy({{KindCheat, "Lives"}, {KindCheat, "Time"}}));
  EXPECT_EQ(outline(cart),
            (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  (m)", "    <ADD NEW CODE>", "    900000000001",
                     "    100000000000", "    200000000000", "  Lives", "    <ADD NEW CODE>", "    020000000001",
                     "  Time", "    <ADD NEW CODE>", "    020000000002", "Zelda", "  <ADD NEW CHEAT>"}));
}

TEST_F(PcToCartridge, PlacesTheMasterCodeCheatItselfOnce) {
  load({game("Mario", {masterCode("0001"), cheat("Lives", {"020000000001"})})}, {});
  // Selecting the master-code cheat together with a cheat that brings it along still gives one
  // "(m)" cheat.
  EXPECT_TRUE(copy({{KindCheat, "(m)"}, {KindCheat, "Lives"}}));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  (m)", "    <ADD NEW CODE>",
                                    "    900000000001", "    100000000000", "    200000000000", "  Lives",
                                    "    <ADD NEW CODE>", "    020000000001"}));
}

TEST_F(PcToCartridge, StopsAtAMasterCodeHeldByTwoGamesKeepingWhatWasCopied) {
  load({game("Banjo", {cheat("Notes", {"020000000003"})}),
        game("Mario", {masterCode("0001"), cheat("Lives", {"020000000001"})})},
       {game("Mario (J)", {masterCode("0001")}), game("Mario (U)", {masterCode("0001")})});
  // The call returns true because Notes was copied before Lives hit the doubled master code. The
  // view is refreshed with what was kept.
  EXPECT_TRUE(copy({{KindCheat, "Notes"}, {KindCheat, "Lives"}}));
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "There are multiple games with the same mastercode");
  EXPECT_EQ(ui.messages[0].caption, "Error");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Stop);
  EXPECT_NE(indexOf(cart, KindCheat, "Notes"), kNoRow);  // copied before the refusal, and shown
  EXPECT_NE(cartView.count(), 0);
  EXPECT_EQ(indexOf(cart, KindCheat, "Lives"), kNoRow);
}

TEST_F(PcToCartridge, RefusesACheatForACartridgeGameOf255Cheats) {
  load({game("Full", {cheat("one more", {"020000000001"})})}, {game("Full", manyCheats(255))});
  // The destination Full at row 1 already has 255 cheats, so the copy returns false and adds
  // nothing.
  EXPECT_FALSE(copy({{KindCheat, "one more"}}));
  EXPECT_EQ(cart.cheatCount(1), 255);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "This game has too many cheats, please delete some unwanted cheats and try again.");
  EXPECT_EQ(ui.messages[0].caption, "Sorry");
  EXPECT_EQ(ui.messages[0].icon, MessageIcon::Stop);
}

TEST_F(PcToCartridge, RefusesACheatOf256CodesButNotOf255) {
  std::vector<std::string> codes(255, "020000000001");
  load({game("G", {cheat("fits", codes)}), game("H", {cheat("huge", codes)})}, {game("G"), game("H")});
  // Inserts one more code at the first code of "huge", starting the search from that cheat's row,
  // so huge holds 256 codes while fits keeps 255.
  pc.InsertAt(static_cast<uint32_t>(indexOf(pc, KindCode, "020000000001", indexOf(pc, KindCheat, "huge")))) =
      CheatRow{KindCode, "020000000002"};
  pc.refreshList(pcView);
  EXPECT_TRUE(copy({{KindCheat, "fits"}, {KindCheat, "huge"}}));
  EXPECT_EQ(cart.codeCount(indexOf(cart, KindCheat, "fits")), 255);
  EXPECT_EQ(indexOf(cart, KindCheat, "huge"), kNoRow);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "This cheat has too many codes, please delete some unwanted codes and try again.");
  EXPECT_EQ(ui.messages[0].caption, "Sorry");
}

TEST_F(PcToCartridge, CopiesAGameWholeThenItsSelectedCheatsAgainAndRefusesCodes) {
  load({game("Mario", {cheat("Lives", {"020000000001"}), cheat("Time", {"020000000002"}), cheat("Rest")})}, {});
  // The game is copied whole, then the selected cheats are copied again as further cheats. The
  // selected code only brings the "Unsupported" message.
  EXPECT_TRUE(copy({{KindGame, "Mario"}, {KindCheat, "Lives"}, {KindCheat, "Time"}, {KindCode, "020000000002"}}));
  EXPECT_EQ(outline(cart),
            (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  Lives", "    <ADD NEW CODE>",
                     "    020000000001", "  Time", "    <ADD NEW CODE>", "    020000000002", "  Rest", "  Lives",
                     "    <ADD NEW CODE>", "    020000000001", "  Time", "    <ADD NEW CODE>", "    020000000002"}));
  EXPECT_EQ(messageTexts(ui),
            (Strings{"Copying individual codes is unsupported.\nPlease select only games and cheats for transfer."}));
  EXPECT_EQ(ui.messages[0].caption, "Unsupported");
}

TEST_F(PcToCartridge, IgnoresSelectionsThatAreNotOfTheOperationsKind) {
  load({game("Mario", {cheat("Lives", {"020000000001"})})}, {});
  Selection selection;
  // Source rows are 0 "<ADD NEW GAME>", 1 Mario, 2 cheat placeholder, 3 Lives, 4 code placeholder
  // and 5 its code. Row 1, the only game, is left out.
  fill(selection, {0, 2, 3, 4, 5, 999});  // placeholders, a cheat, a code and a row past the end
  // A Whole copy takes only game rows, so nothing is copied and the source keeps its 6 rows.
  EXPECT_FALSE(cart.copyGames(selection, pc, GameCopy::Whole, {.cartridgeLimits = true}));
  EXPECT_EQ(outline(cart), (Strings{"<ADD NEW GAME>"}));
  EXPECT_EQ(pc.Count(), 6u);
}

// Copying many games at once goes on from the last game's place instead of searching from the
// top; it must give the rows, order and questions that copying them one by one gives.
class CopyOfManyGames : public ::testing::Test {
 protected:
  // Each Copy has its own UI, views and lists, so two runs start from the same state and take the
  // same queued answers in order.
  struct Copy {
    tovrik::testing::FakeUi ui;
    tovrik::testing::RecordingListView sourceView, destinationView;
    CheatDatabase source{ui};
    CheatDatabase destination{ui};
    Copy(const std::vector<CheatImageGame>& from, bool sourcePlaceholders, const std::vector<CheatImageGame>& into,
         const std::vector<MessageAnswer>& answers) {
      source.loadRecords(from, sourcePlaceholders);
      source.refreshList(sourceView);
      destination.loadRecords(into, true);
      destination.refreshList(destinationView);
      ui.answers.assign(answers.begin(), answers.end());
    }
    void copy(const std::vector<int>& games, bool withPlaceholders) {
      selectRows(source, sourceView, games);
      // Only addPlaceholders is set; cartridge limits keep their default.
      CheatDatabase::copySelection(true, source, sourceView, destination, destinationView,
                                  {.addPlaceholders = withPlaceholders});
    }
    // Game rows are taken from the source as loaded, before anything is copied.
    std::vector<int> gameRows() {
      std::vector<int> rows;
      for (uint32_t i = 0; i < source.Count(); ++i) {
        if (source.At(i).is(KindGame)) rows.push_back(static_cast<int>(i));
      }
      return rows;
    }
    // Every row's kind and open state and its text, and every question asked.
    Strings result() {
      Strings lines = outline(destination);
      for (uint32_t i = 0; i < destination.Count(); ++i) {
        lines[i] += ' ';
        // The list-position bits are cleared from each row's flags, so only kind and open state
        // are compared along with the text.
        lines[i] += std::to_string(destination.At(i).flags & ~kListPositionMask);
      }
      for (const auto& message : ui.messages) {
        // Questions are appended after the rows, so their text and order are part of the
        // comparison too.
        lines.push_back("asked: ");
        lines.back() += message.text;
      }
      return lines;
    }
  };
};

TEST_F(CopyOfManyGames, GivesTheRowsAndQuestionsOfCopiesOneByOne) {
  using Games = std::vector<CheatImageGame>;
  struct Case {
    const char* what;
    Games source;
    bool sourcePlaceholders;
    Games destination;
    std::vector<MessageAnswer> answers;
  };
  const auto withCheats = [](std::string name) {
    return game(std::move(name), {cheat("Lives", {"0200A0FF0012"}), cheat("Empty")});
  };
  const Games sorted = {withCheats("Alpha"), game("beta"), withCheats("Gamma"), game("Mario"), game("Zelda")};
  const Games unsorted = {game("Wario"), withCheats("alpha"), game("Mario"), game("Beta"), game("Zeta"),
                          game("Delta")};
  // "MARIO" and "Ma~xrio" have the key of "Mario"; "~Zmario" too.
  const Games namesakes = {game("Alpha"), withCheats("MARIO"), game("Ma~xrio"), game("Mario 2"), game("~Zmario"),
                           game("mario")};
  const MessageAnswer ok = MessageAnswer::Ok;
  const MessageAnswer cancel = MessageAnswer::Cancel;
  const Case cases[] = {
      {"a sorted list into an empty one", sorted, false, {}, {}},
      {"a sorted list with placeholders into an empty one", sorted, true, {}, {}},
      {"a sorted list between the games of another", sorted, false,
       {game("Aardvark"), game("Beta 2"), withCheats("Kong"), game("Zz")}, {}},
      {"an unsorted list into a sorted one", unsorted, false, {game("Beta 1"), game("Omega")}, {}},
      {"a sorted list into an unsorted one", sorted, false, {game("Zulu"), game("Beta"), game("Alpha 1")}, {}},
      {"namesakes in the source, replaced or kept", namesakes, false, {game("mario", {cheat("Old")})},
       {ok, cancel, ok, cancel, ok}},
      {"namesakes of the destination's games", sorted, true, {game("ALPHA"), game("gamma"), game("Zelda")},
       {cancel, ok, ok}},
  };
  for (const Case& c : cases) {
    Copy atOnce(c.source, c.sourcePlaceholders, c.destination, c.answers);
    // Placeholders are added only when the source has none, so both runs end with them either way.
    atOnce.copy(atOnce.gameRows(), !c.sourcePlaceholders);
    Copy oneByOne(c.source, c.sourcePlaceholders, c.destination, c.answers);
    // One copy per game row, consuming the queued answers in the same order the single copy must.
    for (int row : oneByOne.gameRows()) oneByOne.copy({row}, !c.sourcePlaceholders);
    EXPECT_EQ(atOnce.result(), oneByOne.result()) << c.what;
  }
}

}  // namespace
}  // namespace tovrik::cheats
