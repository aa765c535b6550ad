// The texts the window decides: confirmations, the memory bar's figure, the keyboard map and the
// shortcuts its tool tips name, the search dialog's regions and the About box's version line.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "online/search_criteria.h"
#include "window/about_scroller.h"
#include "window/command_table.h"
#include "window/keyboard_map.h"
#include "window/memory_bar.h"
#include "window/notice.h"
#include "window/row_marks.h"
#include "window/search_regions.h"
#include "window/tool_tips.h"

namespace tovrik::window {
namespace {

// Every notice is built while the table is built, so each case compares finished strings. Counts
// take the singular only at 1. A memory figure of 0 reads "<1 %" in one case and "0 %" in the
// other, and 250 is capped at "100 %". An empty kept name drops the clause about the replaced
// save.
TEST(Notices, NameWhatWasDoneWithCountsAndTheMemoryFigure) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const Case cases[] = {
      {writtenNotice(5, 67, false), "Written to the cartridge: 5 games, 67 % of the cheat memory"},
      {writtenNotice(1, 0, false), "Written to the cartridge: 1 game, <1 % of the cheat memory"},
      {writtenNotice(0, 0, true), "Written to the cartridge: 0 games, 0 % of the cheat memory"},
      {writtenNotice(2, 250, false), "Written to the cartridge: 2 games, 100 % of the cheat memory"},
      {backedUpNotice("MOSS KNIGHT", "Level 3"), "Backed up to the PC: MOSS KNIGHT, \"Level 3\""},
      {restoredNotice("Level 3", "before restore 2026-12-17 174401"),
       "Restored to the cartridge: \"Level 3\"; the save it replaced is kept as \"before restore 2026-12-17 174401\""},
      {restoredNotice("Level 3", ""), "Restored to the cartridge: \"Level 3\""},
      {downloadedSavesNotice(2, false), "Downloaded to the PC: 2 saves"},
      {downloadedSavesNotice(1, true), "Downloaded to the cartridge: 1 save"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
}

// A newline inside the text becomes a backslash and n, so each notice stays on one trace line that
// ends with its only newline.
TEST(Notices, HaveATraceLineOfTheirOwnKind) {
  EXPECT_EQ(noticeTraceLine("Written to the cartridge: 1 game"), "notice: Written to the cartridge: 1 game\n");
  EXPECT_EQ(noticeTraceLine("two\nlines"), "notice: two\\nlines\n");
}

// The notice stays at 255 for kNoticeShownMs, reads 128 halfway through kNoticeFadeMs, and reaches
// 0 exactly when noticeGone turns true.
TEST(Notices, StayFullyShownThenFadeAndAreGoneWithinEightSeconds) {
  EXPECT_EQ(noticeOpacity(0), 255);
  EXPECT_EQ(noticeOpacity(kNoticeShownMs - 1), 255);
  EXPECT_EQ(noticeOpacity(kNoticeShownMs + kNoticeFadeMs / 2), 128);
  EXPECT_GT(noticeOpacity(kNoticeShownMs + kNoticeFadeMs - 1), 0);
  EXPECT_EQ(noticeOpacity(kNoticeShownMs + kNoticeFadeMs), 0);
  EXPECT_FALSE(noticeGone(kNoticeShownMs + kNoticeFadeMs - 1));
  EXPECT_TRUE(noticeGone(kNoticeShownMs + kNoticeFadeMs));
  EXPECT_LT(kNoticeShownMs + kNoticeFadeMs, 8000u);
  // Stepping one tick at a time up to 9000 ms also covers the time after the notice is gone, where
  // the opacity must stay at 0.
  for (uint32_t ms = 0; ms + kNoticeTickMs < 9000; ms += kNoticeTickMs) {
    EXPECT_LE(noticeOpacity(ms + kNoticeTickMs), noticeOpacity(ms)) << ms;
  }
}

// The vertical text puts each character of the figure on its own line, the space included. So "67
// %" becomes 6, 7, blank and %, each followed by a newline.
TEST(MemoryBarFigure, ShowsLessThanOnePercentForAStoredImageTheCartridgeRoundsToNothing) {
  struct Case {
    uint32_t reported;
    bool imageStored;
    std::string figure;
    std::string vertical;
  };
  const Case cases[] = {
      {0, true, "<1 %", "<\n1\n \n%\n"},
      {0, false, "0 %", "0\n \n%\n"},
      {1, true, "1 %", "1\n \n%\n"},
      {67, true, "67 %", "6\n7\n \n%\n"},
      {300, true, "100 %", "1\n0\n0\n \n%\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.figure);
    EXPECT_EQ(memoryBarFigure(c.reported, c.imageStored), c.figure);
    const MemoryBarDrawing drawing = memoryBarDrawing({0, 0, 16, 100}, c.reported, c.imageStored);
    EXPECT_EQ(drawing.text, c.vertical);
    // With a drawing 100 high, one row per percent, the cap that turns 300 into 100 % also caps
    // the filled rows at 100.
    EXPECT_EQ(drawing.filledRows, static_cast<int32_t>(drawing.percent));  // the bar itself keeps the figure
  }
}

// A command needs exactly its own modifiers. Ctrl+Shift+Z is Redo but Ctrl+Shift+S is None, and
// Shift+Right or Ctrl+Enter is None. Tab and Backtab with shift are both PreviousPane.
TEST(KeyboardMap, GivesEveryKeyItsCommandAndNothingToOtherCombinations) {
  struct Case {
    Key key;
    bool control;
    bool shift;
    KeyCommand command;
  };
  const Case cases[] = {
      {Key::Enter, false, false, KeyCommand::Open},    {Key::Right, false, false, KeyCommand::Open},
      {Key::Left, false, false, KeyCommand::Close},    {Key::Tab, false, false, KeyCommand::NextPane},
      {Key::Tab, false, true, KeyCommand::PreviousPane}, {Key::Backtab, false, true, KeyCommand::PreviousPane},
      {Key::Up, false, false, KeyCommand::MoveUp},     {Key::Down, false, false, KeyCommand::MoveDown},
      {Key::Delete, false, false, KeyCommand::Delete}, {Key::F2, false, false, KeyCommand::Edit},
      {Key::C, true, false, KeyCommand::Copy},         {Key::V, true, false, KeyCommand::Paste},
      {Key::S, true, false, KeyCommand::Write},        {Key::Z, true, false, KeyCommand::Undo},
      {Key::Z, true, true, KeyCommand::Redo},          {Key::C, false, false, KeyCommand::None},
      {Key::S, false, false, KeyCommand::None},        {Key::Z, false, false, KeyCommand::None},
      {Key::Enter, true, false, KeyCommand::None},     {Key::S, true, true, KeyCommand::None},
      {Key::Right, false, true, KeyCommand::None},     {Key::Other, true, false, KeyCommand::None},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(keyCommand(c.key, c.control, c.shift), c.command)
        << static_cast<int>(c.key) << " control " << c.control << " shift " << c.shift;
  }
}

// The argument is a button number, 1 to 13, read from row number minus 1 of kButtonCommands.
// Button 4 has no shortcut and keeps its tip unchanged. Numbers 0 and 14 lie outside the table and
// give an empty tip.
TEST(KeyboardMap, ToolTipsNameTheShortcutsOfTheirButtons) {
  EXPECT_EQ(toolTipWithShortcut(12), std::string(kButtonCommands[11].toolTip) + " (Ctrl+S)");
  EXPECT_EQ(toolTipWithShortcut(8), std::string(kButtonCommands[7].toolTip) + " (Delete)");
  EXPECT_EQ(toolTipWithShortcut(9), std::string(kButtonCommands[8].toolTip) + " (F2)");
  EXPECT_NE(toolTipWithShortcut(1).find("Ctrl+V in the cartridge pane"), std::string::npos);
  EXPECT_NE(toolTipWithShortcut(2).find("Ctrl+V in the PC pane"), std::string::npos);
  EXPECT_EQ(toolTipWithShortcut(4), kButtonCommands[3].toolTip);
  EXPECT_EQ(toolTipWithShortcut(0), "");
  EXPECT_EQ(toolTipWithShortcut(14), "");
}

// A game or cheat row is Open when the next row's style is one of those it holds. It is Closed
// before a row of its own kind, before a game, or at the end. Any other style gets no mark.
TEST(RowMarks, MarkGamesCheatsAndGroupsOpenOrClosedAndNothingElse) {
  struct Case {
    uint8_t style;
    std::optional<uint8_t> next;
    RowMark mark;
  };
  const Case cases[] = {
      {0x70, 0xB1, RowMark::Open},           // a game followed by its "<ADD NEW CHEAT>"
      {0x70, 0x70, RowMark::Closed},         // a closed game before the next game
      {0x70, std::nullopt, RowMark::Closed}, // the last game, closed
      {0x31, 0xB2, RowMark::Open},           // a cheat showing its "<ADD NEW CODE>"
      {0x31, 0x31, RowMark::Closed},
      {0x31, 0x70, RowMark::Closed},
      {0x22, 0x22, RowMark::None},           // codes hold nothing
      {0xB0, 0x70, RowMark::None},           // "<ADD NEW GAME>"
      {0x70, 0x01, RowMark::Open},           // a save group showing its saves
      {0x01, 0x70, RowMark::None},           // a save
      {0x80, std::nullopt, RowMark::None},   // "No savegame detected"
  };
  for (const Case& c : cases) EXPECT_EQ(rowMark(c.style, c.next), c.mark) << int(c.style);
}

// Region values 0 to 2 keep their item, and any other value, -1 included, shows item 3. Going
// back, item 3 or any unknown item gives -1. That -1 puts the "non" region into the built query.
TEST(SearchRegions, AnyRegionStandsForTheQueryWithoutARegion) {
  EXPECT_EQ(kSearchRegionItems[static_cast<size_t>(kAnyRegionItem)], "Any region");
  const std::pair<int, int> valueToItem[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 3}, {3, 3}, {7, 3}};
  for (auto [value, item] : valueToItem) EXPECT_EQ(searchRegionItem(value), item) << value;
  const std::pair<int, int> itemToValue[] = {{0, 0}, {1, 1}, {2, 2}, {3, -1}, {-1, -1}};
  for (auto [item, value] : itemToValue) EXPECT_EQ(searchRegionValue(item), value) << item;

  online::SearchCriteria criteria;
  online::acceptSearchDialog(criteria, searchRegionValue(kAnyRegionItem), "Kart");
  EXPECT_NE(online::buildSearchQuery(criteria).find(u"<region>non</region>"), std::u16string::npos);
}

// Indicators 1 to 3 and panel buttons 1 to 4 each have a tip, and each indicator's tip differs
// between the two views. Numbers past those, and an empty signed-in name, give empty text.
TEST(ToolTips, SayWhatEachIndicatorShowsInEachView) {
  for (int indicator : {1, 2, 3}) {
    EXPECT_FALSE(indicatorToolTip(indicator, View::Cheat).empty());
    EXPECT_NE(indicatorToolTip(indicator, View::Cheat), indicatorToolTip(indicator, View::Save));
  }
  EXPECT_EQ(indicatorToolTip(4, View::Cheat), "");
  EXPECT_EQ(memoryBarToolTip(0, true), "Cheat memory used on the cartridge: <1 %");
  EXPECT_EQ(memoryBarToolTip(67, true), "Cheat memory used on the cartridge: 67 %");
  for (int button : {1, 2, 3, 4}) EXPECT_FALSE(panelButtonToolTip(button).empty()) << button;
  EXPECT_EQ(panelButtonToolTip(5), "");
  EXPECT_EQ(signedInText("ada"), "Signed in as ada");
  EXPECT_EQ(signedInText(""), "");
}

TEST(AboutLines, TheFirstNamesTheVersionAsTheVersionOptionPrintsIt) {
  EXPECT_EQ(aboutLine(0, "1.2.3"), "Tovrik 1.2.3");
  EXPECT_EQ(aboutLine(1, "1.2.3"), kAboutLines[1]);
  EXPECT_EQ(aboutLine(kAboutLines.size(), "1.2.3"), "");
}

}  // namespace
}  // namespace tovrik::window
