/*
 * Tests FrameAnimationModel, which turns a tick count into a frame index according to an integer
 * mode: stopped, looping or once forward or backward, ping-pong, or an unknown value. tick()
 * advances the count and returns true only when the frame to draw differs from lastFrame. setMode
 * chooses a starting tick count so the new mode carries on from the frame shown. The helpers
 * convert ticks into whole frame steps so expectations read as frame lists, and the hover rules
 * are checked for which modes they switch from.
 */
#include "window/frame_animation_model.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tovrik::window {
namespace {

// Modes pass to setMode and come back from mode() as int, which also lets tests feed an unknown
// value such as 9.
constexpr int mode(AnimationMode m) { return static_cast<int>(m); }

// Frames passed after `ticks` ticks of real time: 15 a second at 50 ticks a second.
uint32_t framesPassed(uint32_t ticks) {
  // At 20 ms ticks and 15 frames a second, each tick is 0.3 of a frame, so tick 10 gives 10 × 20 ×
  // 15 / 1000 = 3 and tick 4 truncates 1.2 to 1.
  return ticks * FrameAnimationModel::kTickMs * FrameAnimationModel::kFramesPerSecond / 1000;
}

// Runs `a` from tick 0 and returns the frame shown at the start of each step 0..lastStep of
// real time (a stopped animation keeps showing its frame).
std::vector<int> frameAtEachStep(FrameAnimationModel& a, uint32_t lastStep) {
  std::vector<int> frames;
  // frames.size() is the next step wanted, and a frame is recorded on the first tick that reaches
  // it. At 0.3 of a frame per tick no step is skipped; step 0 is taken after tick 1.
  for (uint32_t tick = 1; frames.size() <= lastStep; ++tick) {
    a.tick();
    if (framesPassed(tick) == frames.size()) frames.push_back(a.frame());
  }
  return frames;
}

// Plays `playMode` from tick 0 until `frame` is shown.
void showFrame(FrameAnimationModel& a, AnimationMode playMode, int frame) {
  a.setMode(mode(playMode), false);
  a.setTickCount(0);
  // Capped at 1000 ticks so an unreachable frame fails the assert instead of looping forever.
  for (int i = 0; i < 1000 && a.frame() != frame; ++i) a.tick();
  ASSERT_EQ(a.frame(), frame);
}

TEST(FrameAnimationModel, StartsStoppedOnFrameZeroNotYetDrawn) {
  FrameAnimationModel a(10);
  EXPECT_EQ(a.mode(), 0);
  EXPECT_EQ(a.frame(), 0);
  // A lastFrame of -1 means nothing has been drawn yet.
  EXPECT_EQ(a.lastFrame(), -1);
  EXPECT_EQ(a.tickCount(), 0u);
  // A stopped animation does not count ticks, but its first frame still has to be drawn once.
  EXPECT_TRUE(a.tick());
  // Frame 0 is now the last frame drawn, so a second tick asks for no redraw.
  EXPECT_FALSE(a.tick());
  EXPECT_EQ(a.tickCount(), 0u);
  EXPECT_EQ(a.lastFrame(), 0);
}

TEST(FrameAnimationModel, LoopingForwardTenTicksLaterShowsFrameThreeAfterFourRedraws) {
  FrameAnimationModel a(10);
  a.setMode(mode(AnimationMode::LoopForward), false);
  // setMode sets a tick count of its own (see the SetMode tests), so the count is reset to 0 to
  // start the run at frame 0.
  a.setTickCount(0);
  std::vector<int> drawn;
  for (int i = 0; i < 10; ++i) {
    if (a.tick()) drawn.push_back(a.lastFrame());
  }
  EXPECT_EQ(a.frame(), 3);
  EXPECT_EQ(a.step(), 3u);
  // Ten ticks reach step 10 × 0.3 = 3, passing frames 0 to 3. Each new frame causes one redraw, so
  // there are four.
  EXPECT_EQ(drawn, (std::vector<int>{0, 1, 2, 3}));
}

TEST(FrameAnimationModel, EachModeShowsItsFramesStepByStep) {
  struct Case {
    AnimationMode playMode;
    int frameCount;
    std::vector<int> frames;  // at steps 0..9
    AnimationMode modeAfter;
  };
  // The once modes hold their end frame and switch to Stopped. Ping-pong shows each end frame
  // twice, giving a period of 8 steps for 4 frames. One-frame ping-pong stays on 0.
  const Case cases[] = {
      {AnimationMode::Stopped, 4, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, AnimationMode::Stopped},
      {AnimationMode::LoopForward, 4, {0, 1, 2, 3, 0, 1, 2, 3, 0, 1}, AnimationMode::LoopForward},
      {AnimationMode::OnceForward, 4, {0, 1, 2, 3, 3, 3, 3, 3, 3, 3}, AnimationMode::Stopped},
      {AnimationMode::PingPong, 4, {0, 1, 2, 3, 3, 2, 1, 0, 0, 1}, AnimationMode::PingPong},
      {AnimationMode::LoopBackward, 4, {3, 2, 1, 0, 3, 2, 1, 0, 3, 2}, AnimationMode::LoopBackward},
      {AnimationMode::OnceBackward, 4, {3, 2, 1, 0, 0, 0, 0, 0, 0, 0}, AnimationMode::Stopped},
      {AnimationMode::PingPong, 1, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, AnimationMode::PingPong},
  };
  for (const Case& c : cases) {
    FrameAnimationModel a(c.frameCount);
    a.setMode(mode(c.playMode), false);
    a.setTickCount(0);
    EXPECT_EQ(frameAtEachStep(a, 9), c.frames) << "mode " << mode(c.playMode) << ", " << c.frameCount << " frames";
    EXPECT_EQ(a.mode(), mode(c.modeAfter)) << "mode " << mode(c.playMode);
  }
}

TEST(FrameAnimationModel, APlayedOutAnimationStaysStoppedWithoutRedrawing) {
  FrameAnimationModel a(4);
  a.setMode(mode(AnimationMode::OnceForward), false);
  a.setTickCount(0);
  frameAtEachStep(a, 5);
  // A stopped animation no longer counts ticks, so this count must stay put through the next 100
  // ticks.
  const uint32_t stoppedAt = a.tickCount();
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(a.tick());
  EXPECT_EQ(a.frame(), 3);
  EXPECT_EQ(a.tickCount(), stoppedAt);
}

TEST(FrameAnimationModel, AnUnknownModeKeepsResettingTheTickCount) {
  FrameAnimationModel a(4);
  showFrame(a, AnimationMode::LoopForward, 2);
  // Mode 9 names no AnimationMode. Each tick resets the count to 0, draws nothing and leaves frame
  // 2 shown.
  a.setMode(9, false);
  a.setTickCount(40);
  EXPECT_FALSE(a.tick());
  EXPECT_EQ(a.tickCount(), 0u);
  EXPECT_EQ(a.frame(), 2);
  EXPECT_EQ(a.mode(), 9);
}

TEST(FrameAnimationModel, NoFramesNeverDrawsInAnyMode) {
  // Covers modes 0 to 5 and the unknown 9. With zero frames, setMode leaves the count at 0 with or
  // without continuing, and no tick ever draws.
  for (int m : {0, 1, 2, 3, 4, 5, 9}) {
    FrameAnimationModel a(0);
    a.setMode(m, false);
    EXPECT_EQ(a.tickCount(), 0u) << m;
    a.setMode(m, true);
    EXPECT_EQ(a.tickCount(), 0u) << m;
    for (int i = 0; i < 100; ++i) EXPECT_FALSE(a.tick()) << m;
    EXPECT_EQ(a.frame(), 0) << m;
    EXPECT_EQ(a.lastFrame(), -1) << m;
  }
}

// The tick count a new mode starts from: frame x 1000 / 300 after a backward mode when asked to
// continue, otherwise (N - frame - 1) x 1000 / 300.
TEST(FrameAnimationModelSetMode, StartsTheNewModeFromTheFrameShown) {
  struct Case {
    AnimationMode previous;
    int frame;
    bool continueForward;
    uint32_t tick;
  };
  // For forward modes, or when not continuing, the mirrored frame is used: frame 0 gives (10 - 0 -
  // 1) × 1000 / 300 = 30, frame 9 gives 0, and LoopBackward on frame 3 without continuing gives
  // 6000 / 300 = 20.
  const Case cases[] = {
      {AnimationMode::LoopBackward, 3, true, 10},
      {AnimationMode::OnceBackward, 3, true, 10},
      {AnimationMode::LoopBackward, 7, true, 23},  // 7000 / 300 truncates
      {AnimationMode::LoopBackward, 3, false, 20},
      {AnimationMode::LoopForward, 3, true, 20},
      {AnimationMode::PingPong, 3, true, 20},
      {AnimationMode::LoopForward, 9, false, 0},
      {AnimationMode::LoopForward, 0, false, 30},
  };
  for (const Case& c : cases) {
    FrameAnimationModel a(10);
    // showFrame resets the count and plays the previous mode until c.frame is on screen, so
    // setMode sees that mode and frame.
    showFrame(a, c.previous, c.frame);
    a.setMode(mode(AnimationMode::PingPong), c.continueForward);
    EXPECT_EQ(a.tickCount(), c.tick) << "after mode " << mode(c.previous) << " on frame " << c.frame;
    EXPECT_EQ(a.mode(), mode(AnimationMode::PingPong));
  }
}

TEST(FrameAnimationModelSetMode, TurningRoundCarriesOnFromTheSameFrame) {
  FrameAnimationModel a(10);
  showFrame(a, AnimationMode::LoopForward, 7);
  // From frame 7 without continuing, the count becomes (10 - 7 - 1) × 1000 / 300 = 6. One tick
  // makes it 7, step 7 × 0.3 = 2, and backward frame 9 - 2 = 7.
  a.setMode(mode(AnimationMode::LoopBackward), false);
  a.tick();
  EXPECT_EQ(a.frame(), 7);

  showFrame(a, AnimationMode::LoopBackward, 4);
  // Continuing from backward frame 4 gives 4000 / 300 = 13. One tick makes 14, which is step 4 and
  // forward frame 4.
  a.setMode(mode(AnimationMode::LoopForward), true);
  a.tick();
  EXPECT_EQ(a.frame(), 4);
}

TEST(FrameAnimationModelSetMode, TheModeStoppedByPlayingOutStillCountsAsThePreviousOne) {
  FrameAnimationModel a(10);
  showFrame(a, AnimationMode::OnceBackward, 0);
  frameAtEachStep(a, 12);
  ASSERT_EQ(a.mode(), mode(AnimationMode::Stopped));
  // Playing OnceBackward out switched to Stopped, yet setMode still treats the previous mode as
  // backward, so frame 0 gives 0 × 1000 / 300 = 0.
  a.setMode(mode(AnimationMode::LoopForward), true);
  EXPECT_EQ(a.tickCount(), 0u);  // frame 0 of a backward mode, not the mirrored 9
}

TEST(FrameAnimationHover, SwitchesOnlyFromTheModesItChanges) {
  using Rule = void (*)(FrameAnimationModel&);
  // A sentinel tick count. setMode always sets a fresh count (30 from frame 0 of 10 frames), so a
  // switch shows up as a change from this value.
  constexpr uint32_t kUntouched = 12345;
  struct Case {
    const char* name;
    Rule rule;
    AnimationMode before;
    AnimationMode after;
    bool switched;
  };
  // In these cases each button rule switches into its looping mode unless already in it, and each
  // background rule turns a playing mode into the matching once mode but leaves Stopped and the
  // once mode itself alone.
  const Case cases[] = {
      {"button 10", onButton10Hover, AnimationMode::Stopped, AnimationMode::LoopForward, true},
      {"button 10", onButton10Hover, AnimationMode::OnceForward, AnimationMode::LoopForward, true},
      {"button 10", onButton10Hover, AnimationMode::LoopForward, AnimationMode::LoopForward, false},
      {"main background", onMainWindowBackgroundMove, AnimationMode::LoopForward, AnimationMode::OnceForward, true},
      {"main background", onMainWindowBackgroundMove, AnimationMode::PingPong, AnimationMode::OnceForward, true},
      {"main background", onMainWindowBackgroundMove, AnimationMode::OnceForward, AnimationMode::OnceForward, false},
      {"main background", onMainWindowBackgroundMove, AnimationMode::Stopped, AnimationMode::Stopped, false},
      {"panel button 3", onPanelButton3Hover, AnimationMode::Stopped, AnimationMode::LoopBackward, true},
      {"panel button 3", onPanelButton3Hover, AnimationMode::OnceBackward, AnimationMode::LoopBackward, true},
      {"panel button 3", onPanelButton3Hover, AnimationMode::LoopBackward, AnimationMode::LoopBackward, false},
      {"panel background", onPanelBackgroundMove, AnimationMode::LoopBackward, AnimationMode::OnceBackward, true},
      {"panel background", onPanelBackgroundMove, AnimationMode::OnceBackward, AnimationMode::OnceBackward, false},
      {"panel background", onPanelBackgroundMove, AnimationMode::Stopped, AnimationMode::Stopped, false},
  };
  for (const Case& c : cases) {
    FrameAnimationModel a(10);
    a.setMode(mode(c.before), false);
    // Set after the setup setMode, so only a switch made by the rule changes it.
    a.setTickCount(kUntouched);
    c.rule(a);
    SCOPED_TRACE(::testing::Message() << c.name << " from mode " << mode(c.before));
    EXPECT_EQ(a.mode(), mode(c.after));
    EXPECT_EQ(a.tickCount() != kUntouched, c.switched);
  }
}

}  // namespace
}  // namespace tovrik::window
