/*
 * Tests CheatDatabase, a flat list of game, cheat and code rows that can also hold "<ADD NEW ...>"
 * placeholder rows. The list is built from CheatImageGame records by loadRecords, or from an
 * unpacked image body by loadBody, and turned back into records by toRecords. refreshList fills a
 * list view with the rows whose ancestors are all Expanded and stores each row's shown position,
 * which the selection and position lookups later read back. Other tests cover the lookups by sort
 * key, the counts, the descriptions and master codes. Most tests read the structure through
 * outline, which indents each row two spaces per level.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cheat_list_helpers.h"

namespace tovrik::cheats {
namespace {

using namespace tovrik::cheats::testing;
using Strings = std::vector<std::string>;

// Two games; the cheat "Empty" has no codes, so the tests can check that such a cheat gets no
// "<ADD NEW CODE>" row.
std::vector<CheatImageGame> sampleGames() {
  return {
      game("Mario", {cheat("Lives", {"0200A0FF0012", "0200A100FFFF"}), cheat("Empty")}),
      game("Zelda", {cheat("Hearts", {"03001234000A"})}),
  };
}

class LoadedList : public ::testing::Test {
 protected:
  tovrik::testing::FakeUi ui;
  tovrik::testing::RecordingListView view;
  // Members are built in declaration order, so ui exists before db takes it.
  CheatDatabase db{ui};
};

// With placeholders, one add-game row leads the list and each game gets an add-cheat row before
// its cheats. Each cheat that has codes gets an add-code row before them, giving 13 rows here.
TEST_F(LoadedList, WithPlaceholdersHasAddRowsButNoneForACheatWithoutCodes) {
  db.loadRecords(sampleGames(), true);
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Mario", "  <ADD NEW CHEAT>", "  Lives", "    <ADD NEW CODE>",
                                  "    0200A0FF0012", "    0200A100FFFF", "  Empty", "Zelda", "  <ADD NEW CHEAT>",
                                  "  Hearts", "    <ADD NEW CODE>", "    03001234000A"}));
  // Loading leaves every row collapsed, so only top-level rows show until something is expanded.
  for (uint32_t i = 0; i < db.Count(); ++i) EXPECT_FALSE(db.At(i).flags & Expanded) << i;
}

TEST_F(LoadedList, WithoutPlaceholdersHoldsOnlyRealRows) {
  db.loadRecords(sampleGames(), false);
  EXPECT_EQ(outline(db), (Strings{"Mario", "  Lives", "    0200A0FF0012", "    0200A100FFFF", "  Empty", "Zelda",
                                  "  Hearts", "    03001234000A"}));
}

// A second load drops every earlier row, and the games keep the order given ("Zeta" before
// "Alpha") rather than being sorted.
TEST_F(LoadedList, LoadingReplacesTheRowsAndKeepsTheImageOrder) {
  db.loadRecords(sampleGames(), true);
  db.loadRecords({game("Zeta"), game("Alpha")}, true);
  EXPECT_EQ(outline(db), (Strings{"<ADD NEW GAME>", "Zeta", "  <ADD NEW CHEAT>", "Alpha", "  <ADD NEW CHEAT>"}));
}

// loadBody must end up with exactly the rows and flags that CheatImage::parse followed by
// loadRecords gives on the same body, even when the body is not exact, and must report exactness
// through its return value and error text.
TEST_F(LoadedList, FromABodyHoldsTheRowsOfTheParsedGames) {
  struct Case {
    const char* what;
    std::vector<uint8_t> body;
    CountWidth width;
    bool exact;
  };
  // Builds an image from records and unpacks it, so the body is a valid one for the given count
  // width.
  const auto bodyOf = [](const std::vector<CheatImageGame>& games, CountWidth width) {
    std::vector<uint8_t> image, body;
    EXPECT_TRUE(CheatImage::build(games, width, image));
    EXPECT_TRUE(CheatImage::unpack(image, body));
    return body;
  };
  // Drops the last bytes of a body; 10 bytes cut from the sample body ends it inside the last
  // game.
  const auto cut = [](std::vector<uint8_t> body, size_t bytes) {
    body.resize(body.size() - bytes);
    return body;
  };
  const std::vector<uint8_t> two = bodyOf(sampleGames(), CountWidth::TwoBytes);
  // Three bodies are exact; a truncated body, a body read with the wrong count width and one with
  // 50 zero bytes after its end mark are not.
  const Case cases[] = {
      {"two-byte counts", two, CountWidth::TwoBytes, true},
      {"one-byte counts", bodyOf(sampleGames(), CountWidth::OneByte), CountWidth::OneByte, true},
      {"no games", bodyOf({}, CountWidth::TwoBytes), CountWidth::TwoBytes, true},
      {"the last game cut short", cut(two, 10), CountWidth::TwoBytes, false},
      {"read with the wrong counts", two, CountWidth::OneByte, false},
      {"padding after the end mark", [&] {
         auto padded = two;
         padded.resize(two.size() + 50, 0);
         return padded;
       }(),
       CountWidth::TwoBytes, false},
  };
  for (const Case& c : cases) {
    for (bool placeholders : {true, false}) {
      CheatDatabase expected{ui};
      expected.loadRecords(CheatImage::parse(c.body, c.width), placeholders);
      // A stale row is loaded first, so the comparison shows that loadBody replaces the rows
      // whether or not the body was exact.
      db.loadRecords({game("stale")}, true);
      std::string error;
      EXPECT_EQ(db.loadBody(c.body, c.width, placeholders, &error), c.exact) << c.what;
      // The error text is filled exactly when loadBody returns false.
      EXPECT_EQ(error.empty(), c.exact) << c.what << ": " << error;
      EXPECT_EQ(outline(db), outline(expected)) << c.what;
      ASSERT_EQ(db.Count(), expected.Count()) << c.what;
      for (uint32_t i = 0; i < db.Count(); ++i) EXPECT_EQ(db.At(i).flags, expected.At(i).flags) << c.what << i;
    }
  }
}

// Placeholder rows never reach the records, so both kinds of list give back the loaded games
// unchanged.
TEST_F(LoadedList, MakesTheSameRecordsBackWithOrWithoutPlaceholders) {
  for (bool placeholders : {true, false}) {
    db.loadRecords(sampleGames(), placeholders);
    EXPECT_EQ(db.toRecords(), sampleGames()) << placeholders;
  }
}

// Code text is read back as an eight-character address and a four-character value. Lower-case hex
// digits are accepted, and the non-hex "zz" in the value part still leaves the value read as
// 0x0012.
TEST_F(LoadedList, ReadsEditedCodeTextsBackAsNumbers) {
  db.loadRecords({game("G", {cheat("C", {"000000000000"})})}, true);
  db.At(static_cast<uint32_t>(indexOf(db, KindCode, "000000000000"))).text = "0200a0FFzz12";
  const auto records = db.toRecords();
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(records[0].cheats[0].codes.size(), 1u);
  EXPECT_EQ(records[0].cheats[0].codes[0].address, 0x0200A0FFu);
  EXPECT_EQ(records[0].cheats[0].codes[0].value, 0x0012u);
}

// Only rows whose every ancestor is Expanded are shown. The style bytes are pinned as exact values
// for a placeholder and a real row at each of the three depths.
TEST_F(LoadedList, ShowsOnlyGamesUntilExpandedWithStyleBytes) {
  db.loadRecords(sampleGames(), true);
  db.refreshList(view);
  ASSERT_EQ(view.rows.size(), 3u);
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "Zelda"}));
  EXPECT_EQ(view.rows[0].style, 0xB0);
  EXPECT_EQ(view.rows[1].style, 0x70);
  // Rows left off the view hold kNotShown as their list position.
  EXPECT_EQ(db.At(2).listPosition(), kNotShown);  // Mario's "<ADD NEW CHEAT>"

  db.At(1).flags |= Expanded;  // Mario
  db.refreshList(view);
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "<ADD NEW CHEAT>", "Lives", "Empty", "Zelda"}));
  EXPECT_EQ(view.rows[2].style, 0xB1);
  EXPECT_EQ(view.rows[3].style, 0x31);

  db.At(3).flags |= Expanded;  // Lives
  db.refreshList(view);
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "<ADD NEW CHEAT>", "Lives", "<ADD NEW CODE>",
                                   "0200A0FF0012", "0200A100FFFF", "Empty", "Zelda"}));
  EXPECT_EQ(view.rows[4].style, 0xB2);
  EXPECT_EQ(view.rows[5].style, 0x22);
  // rowAtListPosition maps every shown position back to the row the view shows there.
  for (int p = 0; p < view.count(); ++p) EXPECT_EQ(db.At(static_cast<uint32_t>(db.rowAtListPosition(p))).text, view.text(p));
}

// Row 5 is the first code of "Lives": an expanded cheat's codes stay hidden while its game is
// collapsed.
TEST_F(LoadedList, KeepsCodesOfAnExpandedCheatHiddenUnderACollapsedGame) {
  db.loadRecords(sampleGames(), true);
  db.At(3).flags |= Expanded;  // Lives, while Mario stays collapsed
  db.refreshList(view);
  EXPECT_EQ(view.texts(), (Strings{"<ADD NEW GAME>", "Mario", "Zelda"}));
  EXPECT_EQ(db.At(5).listPosition(), kNotShown);
}

// Thirty collapsed games with their add-cheat rows fill more rows than the top row of 12 needs;
// the second refresh must put that top row back after clearing the view again.
TEST_F(LoadedList, RefreshScrollsBackToTheTopRowItShowed) {
  std::vector<CheatImageGame> games;
  for (int i = 0; i < 30; ++i) games.push_back(game("Game " + std::to_string(i + 10)));
  db.loadRecords(games, true);
  db.refreshList(view);
  view.setTopRow(12);
  db.refreshList(view);
  EXPECT_EQ(view.topRow(), 12);
  EXPECT_EQ(view.clears, 2);
}

// Rows are handed back in list order, not in the order they were selected, and the kind mask
// filters them; row 0 is a placeholder, so kRealKinds drops it.
TEST_F(LoadedList, SelectedRowsFollowDisplayOrderAndKindMask) {
  db.loadRecords(sampleGames(), true);
  expandAll(db);
  db.refreshList(view);
  const int zelda = indexOf(db, KindGame, "Zelda");
  const int lives = indexOf(db, KindCheat, "Lives");
  const int code = indexOf(db, KindCode, "0200A100FFFF");
  selectRows(db, view, {zelda, code, lives, 0});
  Selection selection;
  db.selectedRows(view, kRealKinds, selection);
  ASSERT_EQ(selection.Count(), 3u);
  EXPECT_EQ(selection.At(0), static_cast<uint32_t>(lives));
  EXPECT_EQ(selection.At(1), static_cast<uint32_t>(code));
  EXPECT_EQ(selection.At(2), static_cast<uint32_t>(zelda));
  db.selectedRows(view, KindGame, selection);
  ASSERT_EQ(selection.Count(), 1u);
  EXPECT_EQ(selection.At(0), static_cast<uint32_t>(zelda));
  EXPECT_EQ(db.rowAtListPosition(kNotShown), kNoRow);
  EXPECT_EQ(db.rowAtListPosition(500), kNoRow);
}

// Positions come from the list control: ones no row holds (past the end, negative, far out of
// range) select nothing. A position selects the row the last refresh showed there while that
// row still holds it; once it does not, or rows were added or removed since, the rows are
// searched, and a position two rows claim belongs to the first of them.
TEST_F(LoadedList, SelectedPositionsMapToTheRowsShownThere) {
  db.loadRecords(sampleGames(), true);
  db.refreshList(view);
  const int mario = indexOf(db, KindGame, "Mario");
  const int zelda = indexOf(db, KindGame, "Zelda");
  const int hearts = indexOf(db, KindCheat, "Hearts");
  // The position Zelda's row was given by the refresh; two other rows are then made to claim it
  // too.
  const uint32_t zeldaPosition = db.At(static_cast<uint32_t>(zelda)).listPosition();
  db.At(static_cast<uint32_t>(hearts)).setListPosition(zeldaPosition);  // a later claim
  db.At(static_cast<uint32_t>(mario) + 1).setListPosition(zeldaPosition);  // an earlier one
  view.selected = {-5, static_cast<int>(zeldaPosition), 4000, 0x7FFFFFFF};
  const auto selectedRows = [&] {
    Selection selection;
    db.selectedRows(view, kRealKinds | kPlaceholderKinds, selection);
    std::vector<uint32_t> rows;
    for (uint32_t i = 0; i < selection.Count(); ++i) rows.push_back(selection.At(i));
    return rows;
  };
  // Positions -5, 4000 and 0x7FFFFFFF select nothing, and Zelda's row keeps the position it was
  // shown at despite the earlier claim by Mario's add-cheat row.
  EXPECT_EQ(selectedRows(), (std::vector<uint32_t>{static_cast<uint32_t>(zelda)}));
  db.At(static_cast<uint32_t>(zelda)).setListPosition(kNotShown);
  EXPECT_EQ(selectedRows(), (std::vector<uint32_t>{static_cast<uint32_t>(mario) + 1}));
  db.At(static_cast<uint32_t>(zelda)).setListPosition(zeldaPosition);
  // After the removal, Zelda's row is at index zelda - 1, and the search finds it before "Hearts"
  // does.
  db.RemoveAt(static_cast<uint32_t>(mario) + 1);  // the shown rows move up: searched again
  EXPECT_EQ(selectedRows(), (std::vector<uint32_t>{static_cast<uint32_t>(zelda) - 1}));
}

// A game's code count adds up the codes of all its cheats (2 + 0 here). Placeholders, codes and
// indices past the end get an empty description.
TEST_F(LoadedList, DescribesGamesAndCheatsOnly) {
  db.loadRecords(sampleGames(), true);
  EXPECT_EQ(db.describeRow(indexOf(db, KindGame, "Mario")), (Strings{"", "Mario", "Cheats : 2", "Codes : 2"}));
  EXPECT_EQ(db.describeRow(indexOf(db, KindCheat, "Lives")), (Strings{"", "Lives", "Codes : 2"}));
  EXPECT_EQ(db.describeRow(indexOf(db, KindCheat, "Empty")), (Strings{"", "Empty", "Codes : 0"}));
  EXPECT_TRUE(db.describeRow(0).empty());
  EXPECT_TRUE(db.describeRow(indexOf(db, KindCode, "0200A0FF0012")).empty());
  EXPECT_TRUE(db.describeRow(999).empty());
}

// Each count returns -1 when the row is of the wrong kind or past the end.
TEST_F(LoadedList, CountsCheatsAndCodesOfTheRightKindOnly) {
  db.loadRecords(sampleGames(), true);
  EXPECT_EQ(db.cheatCount(indexOf(db, KindGame, "Mario")), 2);
  EXPECT_EQ(db.cheatCount(indexOf(db, KindGame, "Zelda")), 1);
  EXPECT_EQ(db.cheatCount(indexOf(db, KindCheat, "Lives")), -1);
  EXPECT_EQ(db.codeCount(indexOf(db, KindCheat, "Lives")), 2);
  EXPECT_EQ(db.codeCount(indexOf(db, KindCheat, "Empty")), 0);
  EXPECT_EQ(db.codeCount(indexOf(db, KindGame, "Zelda")), -1);
  EXPECT_EQ(db.cheatCount(0), -1);
  EXPECT_EQ(db.cheatCount(12345), -1);
  EXPECT_EQ(db.Count(), 13u);  // asking past the end never grows the list
}

// Four games given unsorted, with placeholders, so each game is followed by its add-cheat row.
class SortedGames : public LoadedList {
 protected:
  void SetUp() override { db.loadRecords({game("Banjo"), game("~xBeta Zoo"), game("Mario"), game("Zelda")}, true); }
  // Rows: 0 <ADD NEW GAME>, 1 Banjo, 3 ~xBeta Zoo (key "beta zoo"), 5 Mario, 7 Zelda; 9 rows.
};

// The result is the row where a game of that name belongs: the first game whose key sorts after
// it, or the row count 9 when none does. A key that matches an existing game gives kNoRow unless
// duplicates are allowed, in which case the new game goes before the existing one. skip passes
// over one row, so a game matched against its own name is placed after it.
TEST_F(SortedGames, FindsWhereANameBelongs) {
  struct Case {
    std::string name;
    bool allowDuplicate;
    int skip;
    int position;
  };
  const Case cases[] = {
      {"Aladdin", false, kNoRow, 1},
      {"Crash", false, kNoRow, 5},
      {"mario", false, kNoRow, kNoRow},  // a duplicate by sort key
      {"MARIO", true, kNoRow, 5},       // before its namesake
      {"Mario", false, 5, 7},           // its own row is passed over
      {"beta zoo", true, kNoRow, 3},
      {"Zz", false, kNoRow, 9},         // after the last game: the row count
      {"~aZz", false, kNoRow, 9},
      {"", false, kNoRow, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(db.findGamePosition(c.name, c.allowDuplicate, c.skip), c.position) << c.name;
  }
}

// Names are matched by sort key, and the second argument is the row the search starts at; starting
// at 6, past row 5, finds nothing.
TEST_F(SortedGames, FindsTheFirstGameOfTheSameKeyByName) {
  EXPECT_EQ(db.findGameByName("MARIO"), 5);
  EXPECT_EQ(db.findGameByName("beta ZOO"), 3);
  EXPECT_EQ(db.findGameByName("Mario", 6), kNoRow);
  EXPECT_EQ(db.findGameByName("Luigi"), kNoRow);
}

TEST_F(LoadedList, FindsTheFirstGameEvenWithoutTheAddGameRow) {
  // A PC list that never loaded has no "<ADD NEW GAME>" row; its first row is a game.
  db.loadRecords({game("Mario")}, false);
  // Without placeholders the first game is row 0, so position 0 can be returned.
  EXPECT_EQ(db.findGamePosition("mario", false), kNoRow);
  EXPECT_EQ(db.findGamePosition("Aladdin", false), 0);
}

// Only a cheat with exactly three codes whose first code begins with '9' counts: "four" has four
// codes and "eight" begins with '8'. "later" also qualifies but comes after "(m)", so the first
// one found wins.
TEST_F(LoadedList, MasterCodeIsTheFirstCheatOfThreeCodesBeginningWithNine) {
  db.loadRecords({game("G", {cheat("four", {"900000000000", "1", "2", "3"}),
                             cheat("eight", {"800000000000", "100000000000", "200000000000"}),
                             cheat("(m)", {"9000ABCD0001", "100000000000", "200000000000"}),
                             cheat("later", {"900000000002", "100000000000", "200000000000"})}),
                  game("H", {cheat("plain", {"020000000000"})})},
                 true);
  EXPECT_EQ(db.findMasterCode(1), indexOf(db, KindCheat, "(m)"));
  EXPECT_EQ(db.findMasterCode(indexOf(db, KindGame, "H")), kNoRow);
  EXPECT_EQ(db.findMasterCode(indexOf(db, KindCheat, "four")), kNoRow);
}

// source has no placeholders, so its row 1 is the master-code cheat of "Src". Games are matched on
// that master code: "B" holds a different one and "D" has a single short code.
TEST_F(LoadedList, FindsEveryGameHoldingTheSameMasterCode) {
  CheatDatabase source(ui);
  source.loadRecords({game("Src", {masterCode("0001")})}, false);
  // "Empty" has no codes and so no "<ADD NEW CODE>" row: the games after it are still found.
  db.loadRecords({game("A", {cheat("Empty"), masterCode("0001")}), game("B", {masterCode("0002")}),
                  game("C", {cheat("other"), masterCode("0001")}), game("D", {cheat("x", {"9000000000"})})},
                 true);
  Selection games;
  db.gamesWithMasterCode(source, 1, games);
  ASSERT_EQ(games.Count(), 2u);
  EXPECT_EQ(games.At(0), static_cast<uint32_t>(indexOf(db, KindGame, "A")));
  EXPECT_EQ(games.At(1), static_cast<uint32_t>(indexOf(db, KindGame, "C")));
}

// Code texts are compared as strings, so a lower-case digit makes the match fail.
TEST_F(LoadedList, ComparesMasterCodeTextsExactly) {
  CheatDatabase source(ui);
  source.loadRecords({game("Src", {masterCode("000A")})}, false);
  db.loadRecords({game("A", {masterCode("000A")})}, true);
  db.At(static_cast<uint32_t>(indexOf(db, KindCode, "90000000000A"))).text = "90000000000a";
  Selection games;
  db.gamesWithMasterCode(source, 1, games);
  EXPECT_EQ(games.Count(), 0u);
}

}  // namespace
}  // namespace tovrik::cheats
