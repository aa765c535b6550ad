/*
 * Tests pure drag-and-drop and scroll-bar geometry without any window. dropAction is a table keyed
 * on source pane, target pane and view. DragModel arms a drag on a press over a selected row and
 * keeps the whole selection as the dragged rows. dragImageLayout stacks row sizes into a capped
 * image. qtToListRange converts a Qt scroll range into the list's own range, and scrollSkinLayout
 * splits an area into arrows, track and thumb from that range.
 */
#include <gtest/gtest.h>

#include "window/drag_model.h"
#include "window/scroll_skin_geometry.h"

namespace tovrik::window {
namespace {

// Dropping onto the same pane or onto the web pane gives None; from the web pane, the Cheat view
// copies and the Save view downloads.
TEST(DropTable, EachSourceTargetAndViewHasItsAction) {
  const struct {
    Pane source, target;
    View view;
    DropAction action;
  } cases[] = {
      {Pane::Pc, Pane::Cartridge, View::Cheat, DropAction::CopyToCartridge},
      {Pane::Pc, Pane::Cartridge, View::Save, DropAction::CopyToCartridge},
      {Pane::Cartridge, Pane::Pc, View::Cheat, DropAction::CopyToPc},
      {Pane::Web, Pane::Pc, View::Cheat, DropAction::CopyWebToPc},
      {Pane::Web, Pane::Cartridge, View::Cheat, DropAction::CopyWebToCartridge},
      {Pane::Web, Pane::Pc, View::Save, DropAction::DownloadToPc},
      {Pane::Web, Pane::Cartridge, View::Save, DropAction::DownloadToCartridge},
      {Pane::Pc, Pane::Pc, View::Cheat, DropAction::None},
      {Pane::Web, Pane::Web, View::Save, DropAction::None},
      {Pane::Pc, Pane::Web, View::Cheat, DropAction::None},
      {Pane::Cartridge, Pane::Web, View::Save, DropAction::None},
  };
  for (const auto& c : cases) {
    // The enums are cast to int so a failing case names its panes and view by number.
    EXPECT_EQ(dropAction(c.source, c.target, c.view), c.action)
        << static_cast<int>(c.source) << "->" << static_cast<int>(c.target) << " view " << static_cast<int>(c.view);
  }
}

TEST(DragModel, APressOnASelectedRowStartsADragOfTheWholeSelection) {
  DragModel drag;
  // The pressed row 3 is selected, so the press returns true and the drag carries all of {1, 3,
  // 5}, not just row 3.
  EXPECT_TRUE(drag.press(Pane::Pc, 3, true, {1, 3, 5}));
  EXPECT_EQ(drag.source(), Pane::Pc);
  EXPECT_EQ(drag.rows(), (std::vector<int>{1, 3, 5}));
  // A second press on a selected row keeps the drag under way.
  EXPECT_FALSE(drag.press(Pane::Cartridge, 0, true, {0}));
  // The source is still Pc, so the second press did not restart the drag from the cartridge.
  EXPECT_EQ(drag.source(), Pane::Pc);
  // move(true) turns the armed press into a drag, and move(false) ends it again.
  drag.move(true);
  EXPECT_TRUE(drag.dragging());
  drag.move(false);
  EXPECT_FALSE(drag.dragging());
}

TEST(DragModel, APressOnAnUnselectedRowOrNoRowEndsTheDragAndStartsNone) {
  // Covers both an unselected row 2 and a press on no row at all (an empty optional).
  for (const std::optional<int> row : {std::optional<int>(2), std::optional<int>()}) {
    DragModel drag;
    ASSERT_TRUE(drag.press(Pane::Web, 0, true, {0}));
    // A press with the row flagged unselected returns false and leaves the model neither dragging
    // nor armed.
    EXPECT_FALSE(drag.press(Pane::Web, row, false, {0}));
    EXPECT_FALSE(drag.dragging());
    EXPECT_FALSE(drag.armed());
  }
}

TEST(DragImage, HoldsTheFirstSixteenRowsInAtMost128Pixels) {
  // Widths {80, 120, 100} give the widest, 120. Three rows of 17 stack to 51, and the third row
  // starts at 17 + 17 = 34.
  const auto few = dragImageLayout({80, 120, 100}, {17, 17, 17});
  EXPECT_EQ(few.width, 120);
  EXPECT_EQ(few.height, 51);
  EXPECT_EQ(few.rows.size(), 3u);
  EXPECT_EQ(few.rows[2].top, 34);

  // Twenty rows of 17 pixels: sixteen drawn, squeezed into 128 pixels.
  const auto many = dragImageLayout(std::vector<int>(20, 90), std::vector<int>(20, 17));
  // Twenty rows are cut to sixteen. Sixteen rows of 17 would need 272 pixels, so they are
  // squeezed, each to 7 or 8 pixels, with the last row ending exactly at 128.
  EXPECT_EQ(many.rows.size(), 16u);
  EXPECT_EQ(many.height, 128);
  EXPECT_EQ(many.rows.back().top + many.rows.back().height, 128);
  for (const auto& row : many.rows) {
    EXPECT_GE(row.height, 7);
    EXPECT_LE(row.height, 8);
  }
  // No rows gives an image of zero height.
  EXPECT_EQ(dragImageLayout({}, {}).height, 0);
}

TEST(ScrollSkin, QtsRangeBecomesTheListsAndAllRowsFittingShowsNoSkin) {
  // 40 rows with 15 shown: Qt says 0..25, page 15; the list range is 0..39.
  const ScrollRange range = qtToListRange(0, 25, 15, 0);
  EXPECT_EQ(range.max, 39);
  EXPECT_EQ(range.page, 15);
  // A Qt max of 0 means nothing scrolls, so no skin is shown.
  EXPECT_FALSE(scrollSkinLayout({0, 0, 16, 200}, qtToListRange(0, 0, 15, 0), 16, 16, 8).shown);
  EXPECT_FALSE(scrollSkinLayout({0, 0, 16, 200}, {0, 0, 0, 0}, 16, 16, 8).shown);  // no divisor
  EXPECT_TRUE(scrollSkinLayout({0, 0, 16, 200}, range, 16, 16, 8).shown);
}

TEST(ScrollSkin, ArrowsTrackAndAThumbOfAtLeastFourPixels) {
  const skinning::SkinRect area{100, 50, 116, 250};  // 200 tall; arrows of 16 leave 168
  // The range is given directly in list terms as min 0, max 39, page 15, position 0, the same
  // 40-row case as above.
  const auto layout = scrollSkinLayout(area, {0, 39, 15, 0}, 16, 16, 8);
  // Each arrow takes 16 pixels at one end of the area (up 50..66, down 234..250), leaving the
  // track 66..234.
  EXPECT_EQ(layout.upArrow, (skinning::SkinRect{100, 50, 116, 66}));
  EXPECT_EQ(layout.downArrow, (skinning::SkinRect{100, 234, 116, 250}));
  EXPECT_EQ(layout.track, (skinning::SkinRect{100, 66, 116, 234}));
  EXPECT_EQ(layout.thumb.top, 66);
  // The thumb height is track × page / max in integer division: 168 × 15 / 39 = 2520 / 39 = 64, so
  // the thumb runs from 66 to 130.
  EXPECT_EQ(layout.thumb.bottom, 66 + 168 * 15 / 39);
  // thumbCopies begins at the thumb's top, and its last entry starts before the thumb ends.
  EXPECT_EQ(layout.thumbCopies.front(), 66);
  EXPECT_LT(layout.thumbCopies.back(), layout.thumb.bottom);

  const struct {
    int32_t max, page;
    int32_t drawn;
  } thin[] = {{168, 1, 3}, {168, 2, 4}, {1680, 1, 4}};  // 1 pixel grows to 3, 2 to 4, 0 to 4
  // Before growing, the heights are 168 × page / max: 1, 2 and 0 pixels.
  for (const auto& c : thin) {
    const auto t = scrollSkinLayout(area, {0, c.max, c.page, 0}, 16, 16, 8);
    EXPECT_EQ(t.thumb.height(), c.drawn) << c.max << "/" << c.page;
  }
  // Every position keeps the whole thumb on the track; the last one ends at the track's bottom.
  const ScrollRange longList = qtToListRange(0, 985, 15, 0);  // 1,000 rows
  // Starts one pixel above the track so the first position passes the never-moves-up check.
  int32_t lastTop = layout.track.top - 1;
  for (int32_t position = 0; position <= 985; ++position) {
    ScrollRange at = longList;
    at.position = position;
    const auto l = scrollSkinLayout(area, at, 16, 16, 8);
    ASSERT_GE(l.thumb.top, l.track.top) << position;
    ASSERT_LE(l.thumb.bottom, l.track.bottom) << position;
    // As the position grows, the thumb's top never moves upward.
    ASSERT_GE(l.thumb.top, lastTop) << position;
    lastTop = l.thumb.top;
    if (position == 985) {
      EXPECT_EQ(l.thumb.bottom, l.track.bottom);
    }
  }
  // A list shorter than its two arrows has no track and still no negative height.
  const auto squat = scrollSkinLayout({0, 0, 16, 20}, {0, 39, 15, 10}, 16, 16, 8);
  EXPECT_GE(squat.track.height(), 0);
}

}  // namespace
}  // namespace tovrik::window
