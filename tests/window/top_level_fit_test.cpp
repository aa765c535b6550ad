// The top-level and the screen: the size of the window with the panel's room, the scale that
// fits a small screen, and the place inside the available area.

#include <gtest/gtest.h>

#include "window/top_level_fit.h"

namespace tovrik::window {
namespace {

using skinning::SkinPoint;
using skinning::SkinRect;
using skinning::SkinSize;

TEST(TopLevelFit, TheWindowHoldsThePictureAndThePanelAtBothEndsOfItsSlide) {
  skinning::SkinGeometry skin;
  skin.clientSize = {640, 480};
  skin.rollout.size = {260, 400};
  skin.rollout.closedOffset = {362, 44};
  skin.rollout.openOffset = {612, 44};
  const TopLevelLayout layout = topLevelLayout(skin);
  EXPECT_EQ(layout.size, (SkinSize{872, 480}));
  EXPECT_EQ(layout.faceOrigin, (SkinPoint{0, 0}));
  // A panel that opens to the left and above moves the picture inside the top-level.
  skin.rollout.openOffset = {-100, -20};
  EXPECT_EQ(topLevelLayout(skin).faceOrigin, (SkinPoint{100, 20}));
  EXPECT_EQ(topLevelLayout(skin).size, (SkinSize{740, 500}));
}

TEST(TopLevelFit, AWindowLargerThanTheScreenIsDrawnAtTheLargestScaleThatFits) {
  const struct {
    SkinSize available;
    double scale;
    double expected;
  } cases[] = {
      {{1024, 768}, 1.0, 1.0},  // fits: the desktop's own scale
      {{872, 480}, 1.0, 1.0},   // exactly
      {{640, 400}, 2.0, 1.46},  // 1280x800 at scale 2: 2 x 640 / 872, rounded down
      {{871, 480}, 1.0, 0.99},  // one pixel too narrow
      {{872, 240}, 1.0, 0.5},   // the height decides
      {{0, 0}, 1.5, 1.5},       // no screen known: as the desktop says
  };
  for (const auto& c : cases) {
    const double scale = fittingScale({872, 480}, c.available, c.scale);
    EXPECT_DOUBLE_EQ(scale, c.expected) << c.available.width << "x" << c.available.height;
    // At the scale found the window fits the screen's pixels.
    if (c.available.width > 0) {
      EXPECT_LE(872 * scale, c.available.width * c.scale + 1e-9);
      EXPECT_LE(480 * scale, c.available.height * c.scale + 1e-9);
    }
  }
}

TEST(TopLevelFit, AWindowKeepsItsPlaceWhereItFitsAndIsMovedInsideWhereItDoesNot) {
  const SkinRect screen{0, 0, 1024, 768};
  const struct {
    SkinPoint place;
    SkinSize window;
    SkinRect available;
    SkinPoint expected;
  } cases[] = {
      {{50, 50}, {872, 480}, screen, {50, 50}},
      {{50, 50}, {872, 480}, {0, 0, 872, 545}, {0, 50}},      // the right edge would be off the screen
      {{300, 400}, {872, 480}, screen, {152, 288}},           // both edges
      {{50, 50}, {872, 480}, {10, 30, 600, 300}, {10, 30}},   // larger than the area: its corner
      {{-40, -10}, {200, 100}, {0, 24, 1024, 768}, {0, 24}},  // below a panel at the top
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeInside(c.place, c.window, c.available), c.expected) << c.place.x << "," << c.place.y;
  }
}

}  // namespace
}  // namespace tovrik::window
