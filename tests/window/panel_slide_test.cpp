/*
 * Tests PanelSlide, which moves a panel between a closed and an open offset over kSlideSteps timer
 * ticks. startOpening and startClosing pick the direction and set panelOpen at once. Each step()
 * moves the offset and returns an event: Moved while opening, Closing while closing, and Opened or
 * Closed on the last tick, which snaps to the end offset, stops the timer and resets stepCount.
 * Turning back midway sets stepCount to kSlideSteps minus the steps taken, so the panel retraces
 * the same points.
 */
#include "window/panel_slide.h"

#include <gtest/gtest.h>

#include <vector>

namespace tovrik::window {
namespace {

using skinning::SkinPoint;

// These offsets are 250 pixels apart in x, so each of the 50 steps adds 5: tick 1 is at 367 and
// tick 49 at 607.
constexpr SkinPoint kDefaultClosed{362, 44};
constexpr SkinPoint kDefaultOpen{612, 44};

// Ticks n times and returns every event, in order.
std::vector<SlideEvent> ticks(PanelSlide& slide, int n) {
  std::vector<SlideEvent> events;
  for (int i = 0; i < n; ++i) events.push_back(slide.step());
  return events;
}

// Builds the expected event list to compare with what ticks returns.
std::vector<SlideEvent> repeated(SlideEvent event, int n) { return std::vector<SlideEvent>(static_cast<size_t>(n), event); }

class DefaultSkinPanel : public ::testing::Test {
 protected:
  void openFully() {
    slide.startOpening();
    // Fifty ticks: forty-nine moves and the tick that opens.
    ticks(slide, PanelSlide::kSlideSteps);
  }

  PanelSlide slide{kDefaultClosed, kDefaultOpen};
};

TEST_F(DefaultSkinPanel, StartsHiddenAtTheClosedOffsetWithNoTimer) {
  EXPECT_FALSE(slide.shown());
  EXPECT_FALSE(slide.panelOpen());
  EXPECT_EQ(slide.timer(), SlideTimer::None);
  EXPECT_EQ(slide.offset(), kDefaultClosed);
  // With no timer running, step() returns None and leaves the offset where it is.
  EXPECT_EQ(slide.step(), SlideEvent::None);
  EXPECT_EQ(slide.offset(), kDefaultClosed);
}

TEST_F(DefaultSkinPanel, OpeningMovesFortyNineTimesThenOpensAtTheOpenOffset) {
  slide.startOpening();
  EXPECT_TRUE(slide.shown());
  EXPECT_TRUE(slide.panelOpen());
  EXPECT_EQ(slide.timer(), SlideTimer::Opening);

  struct Point {
    int ticks;
    SkinPoint offset;
  };
  // Opening computes closed + 250 × n / 50, e.g. 362 + 125 = 487 after 25 ticks.
  const Point points[] = {{1, {367, 44}}, {25, {487, 44}}, {49, {607, 44}}};
  int done = 0;
  for (const Point& p : points) {
    EXPECT_EQ(ticks(slide, p.ticks - done), repeated(SlideEvent::Moved, p.ticks - done)) << p.ticks;
    done = p.ticks;
    EXPECT_EQ(slide.offset(), p.offset) << "after " << p.ticks << " ticks";
  }
  EXPECT_EQ(slide.step(), SlideEvent::Opened);
  EXPECT_EQ(slide.offset(), kDefaultOpen);
  EXPECT_EQ(slide.timer(), SlideTimer::None);
  // stepCount goes back to 0 once the slide ends.
  EXPECT_EQ(slide.stepCount(), 0);
  EXPECT_TRUE(slide.panelOpen());
  EXPECT_TRUE(slide.shown());
  EXPECT_EQ(slide.step(), SlideEvent::None);
}

TEST_F(DefaultSkinPanel, ClosingAnOpenPanelSlidesBackAndHidesIt) {
  openFully();
  slide.startClosing();
  // panelOpen turns false as soon as closing starts, while shown stays true until the Closed tick.
  EXPECT_FALSE(slide.panelOpen());
  EXPECT_TRUE(slide.shown());
  EXPECT_EQ(slide.timer(), SlideTimer::Closing);

  EXPECT_EQ(slide.step(), SlideEvent::Closing);
  // Closing counts from the open offset: 612 − 250 × 1 / 50 = 607.
  EXPECT_EQ(slide.offset(), (SkinPoint{607, 44}));
  EXPECT_EQ(ticks(slide, 48), repeated(SlideEvent::Closing, 48));
  EXPECT_EQ(slide.offset(), (SkinPoint{367, 44}));
  EXPECT_EQ(slide.step(), SlideEvent::Closed);
  EXPECT_EQ(slide.offset(), kDefaultClosed);
  EXPECT_EQ(slide.timer(), SlideTimer::None);
  EXPECT_EQ(slide.stepCount(), 0);
  EXPECT_FALSE(slide.shown());
}

TEST_F(DefaultSkinPanel, ClosingHalfWayThroughOpeningReturnsThroughTheSamePoints) {
  slide.startOpening();
  std::vector<SkinPoint> outward;
  for (int i = 0; i < 20; ++i) {
    slide.step();
    outward.push_back(slide.offset());
  }
  slide.startClosing();
  // 50 − 20 = 30: the closing slide starts as if 30 of its steps had already passed.
  EXPECT_EQ(slide.stepCount(), 30);

  // Ticks 1..19 of the way back pass the outward points 19..1, the 20th closes.
  for (int i = 18; i >= 0; --i) {
    ASSERT_EQ(slide.step(), SlideEvent::Closing);
    EXPECT_EQ(slide.offset(), outward[static_cast<size_t>(i)]) << "outward point " << i + 1;
  }
  EXPECT_EQ(slide.step(), SlideEvent::Closed);
  EXPECT_EQ(slide.offset(), kDefaultClosed);
  EXPECT_FALSE(slide.shown());
}

TEST_F(DefaultSkinPanel, OpeningAgainPartWayThroughClosingTurnsBack) {
  openFully();
  slide.startClosing();
  ticks(slide, 10);
  slide.startOpening();
  // 50 − 10 = 40 opening steps count as done, so nine more moves reach 607 and the tenth opens.
  EXPECT_EQ(slide.stepCount(), 40);
  EXPECT_TRUE(slide.panelOpen());
  EXPECT_EQ(ticks(slide, 9), repeated(SlideEvent::Moved, 9));
  EXPECT_EQ(slide.offset(), (SkinPoint{607, 44}));
  EXPECT_EQ(slide.step(), SlideEvent::Opened);
  EXPECT_EQ(slide.offset(), kDefaultOpen);
}

TEST_F(DefaultSkinPanel, TurningBackBeforeTheFirstTickEndsOnTheNextTickWithoutOvershooting) {
  openFully();
  slide.startClosing();
  slide.startOpening();
  // 50 − 0 = 50: no steps are left, so the very next tick opens instead of moving past the open
  // offset.
  EXPECT_EQ(slide.stepCount(), PanelSlide::kSlideSteps);
  EXPECT_EQ(slide.step(), SlideEvent::Opened);
  EXPECT_EQ(slide.offset(), kDefaultOpen);
  EXPECT_EQ(slide.timer(), SlideTimer::None);
}

TEST_F(DefaultSkinPanel, StartingTheDirectionAlreadyTakenChangesNothing) {
  slide.startClosing();  // already closed
  EXPECT_EQ(slide.timer(), SlideTimer::None);
  EXPECT_FALSE(slide.shown());

  slide.startOpening();
  ticks(slide, 10);
  slide.startOpening();  // already opening
  EXPECT_EQ(slide.stepCount(), 10);
  EXPECT_EQ(slide.timer(), SlideTimer::Opening);
  ticks(slide, 40);

  slide.startOpening();  // already open
  // startOpening on an open panel leaves the timer stopped and the offset at open.
  EXPECT_EQ(slide.timer(), SlideTimer::None);
  EXPECT_TRUE(slide.panelOpen());
  EXPECT_EQ(slide.offset(), kDefaultOpen);

  slide.startClosing();
  ticks(slide, 10);
  slide.startClosing();  // already closing
  // Restarting the current direction keeps stepCount rather than beginning again.
  EXPECT_EQ(slide.stepCount(), 10);
  EXPECT_EQ(slide.timer(), SlideTimer::Closing);
}

// Positions between the offsets truncate toward zero on both ways, never round down.
TEST(PanelSlidePositions, TruncateTowardZero) {
  constexpr SkinPoint kClosed{0, 0};
  constexpr SkinPoint kOpen{-7, 3};
  struct Case {
    bool closing;
    int ticks;
    SkinPoint offset;
  };
  // Opening computes closed + (open − closed) × n / 50 and closing open + (closed − open) × n /
  // 50, each quotient truncated toward zero by C++ integer division.
  const Case cases[] = {
      {false, 1, {0, 0}},    // -7/50 is 0, not -1
      {false, 25, {-3, 1}},  // -175/50 = -3.5
      {false, 49, {-6, 2}},
      {true, 1, {-7, 3}},    // 3 + -3/50 stays 3, not 2
      {true, 25, {-4, 2}},   // -7 + 175/50, 3 + -75/50 = 3 - 1
      {true, 49, {-1, 1}},
  };
  for (const Case& c : cases) {
    PanelSlide slide(kClosed, kOpen);
    slide.startOpening();
    if (c.closing) {
      ticks(slide, PanelSlide::kSlideSteps);
      slide.startClosing();
    }
    ticks(slide, c.ticks);
    EXPECT_EQ(slide.offset(), c.offset) << (c.closing ? "closing " : "opening ") << c.ticks;
  }
}

}  // namespace
}  // namespace tovrik::window
