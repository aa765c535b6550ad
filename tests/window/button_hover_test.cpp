/*
 * Tests ButtonHover, which tracks which one of a fixed number of buttons is lit and, on each hover
 * or clear, returns the indices that need redrawing in ascending order. Hovering an index outside
 * the button range, or calling clear(), unlights whatever was lit.
 */
#include "window/button_hover.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrik::window {
namespace {

using Changed = std::vector<int>;

class FourButtons : public ::testing::Test {
 protected:
  std::vector<int> litButtons() const {
    std::vector<int> lit;
    // Scans one index past each end of the four buttons, so an out-of-range index reported as lit
    // would show up here too.
    for (int i = -1; i <= 4; ++i) {
      if (buttons.hovered(i)) lit.push_back(i);
    }
    return lit;
  }

  ButtonHover buttons{4};
};

TEST_F(FourButtons, StartWithNoneLit) { EXPECT_EQ(litButtons(), Changed{}); }

TEST_F(FourButtons, HoveringAnotherButtonRedrawsBothInIndexOrder) {
  EXPECT_EQ(buttons.hover(3), Changed{3});
  // Going from 3 to 1 redraws the new and the old button, sorted by index, so 1 comes before 3
  // even though 3 was lit first.
  EXPECT_EQ(buttons.hover(1), (Changed{1, 3}));
  EXPECT_EQ(litButtons(), Changed{1});
  EXPECT_EQ(buttons.hover(2), (Changed{1, 2}));
  EXPECT_EQ(litButtons(), Changed{2});
}

TEST_F(FourButtons, HoveringTheLitButtonAgainRedrawsNothing) {
  buttons.hover(2);
  EXPECT_EQ(buttons.hover(2), Changed{});
  EXPECT_EQ(litButtons(), Changed{2});
}

TEST_F(FourButtons, TheBackgroundPutsTheLitButtonBackOnce) {
  buttons.hover(0);
  EXPECT_EQ(buttons.clear(), Changed{0});
  // With nothing lit any more, a second clear has nothing to redraw.
  EXPECT_EQ(buttons.clear(), Changed{});
  EXPECT_EQ(litButtons(), Changed{});
}

TEST_F(FourButtons, AnIndexOutOfRangeActsAsTheBackground) {
  for (int outside : {-1, 4}) {
    buttons.hover(1);
    // Both -1 and 4 fall outside 0..3, so hovering them unlights button 1 and returns it for
    // redrawing, exactly as clear() would.
    EXPECT_EQ(buttons.hover(outside), Changed{1}) << outside;
    EXPECT_EQ(litButtons(), Changed{}) << outside;
  }
}

TEST(ButtonHover, AWindowWithoutButtonsNeverChanges) {
  // With zero buttons even index 0 is out of range, so nothing is ever lit or redrawn.
  ButtonHover none(0);
  EXPECT_EQ(none.hover(0), Changed{});
  EXPECT_FALSE(none.hovered(0));
}

}  // namespace
}  // namespace tovrik::window
