/*
 * Turns a 32-bit tick count into a frame for each play mode. Each mode divides the frames passed
 * by the frame count, or by twice the count for ping-pong. setMode sets the tick count so that the
 * new mode starts near the frame now shown. The hover helpers switch modes only when the animation
 * is not already in the target mode.
 */
#include "window/frame_animation_model.h"

#include <algorithm>

namespace tovrik::window {
namespace {

constexpr uint32_t kMsPerSecond = 1000;
// 20 ms times 15 frames a second gives 300, so stepAt(10) = 3000/1000 = 3 frames and tickAt(3) =
// 3000/300 = 10 ticks.
constexpr uint32_t kTickFrameProduct = FrameAnimationModel::kTickMs * FrameAnimationModel::kFramesPerSecond;

constexpr int modeValue(AnimationMode m) { return static_cast<int>(m); }

// Frames passed after `tick` ticks, in the 32-bit unsigned arithmetic the timer has always used.
uint32_t stepAt(uint32_t tick) { return tick * kTickFrameProduct / kMsPerSecond; }

// The tick count at which `step` frames have passed (rounded down).
uint32_t tickAt(uint32_t step) { return step * kMsPerSecond / kTickFrameProduct; }

}  // namespace

FrameAnimationModel::FrameAnimationModel(int frameCount) : frameCount_(std::max(frameCount, 0)) {}

bool FrameAnimationModel::tick() {
  ++tick_;
  const uint32_t n = static_cast<uint32_t>(frameCount_);
  // With no frames nothing is divided: only the tick count and the mode move, the frame stays.
  uint32_t frame = static_cast<uint32_t>(frame_);
  const bool frames = n > 0;
  switch (mode_) {
    case modeValue(AnimationMode::Stopped):
      // Undoes the increment above, so a stopped animation keeps its tick count.
      --tick_;
      break;
    case modeValue(AnimationMode::LoopForward):
      step_ = stepAt(tick_);
      if (frames) frame = step_ % n;
      break;
    case modeValue(AnimationMode::OnceForward):
      step_ = stepAt(tick_);
      if (frames) frame = step_ % n;
      // Once the steps reach the frame count, the frame holds on the last one and the mode becomes
      // Stopped, so later ticks change nothing.
      if (step_ >= n) {
        if (frames) frame = n - 1;
        mode_ = modeValue(AnimationMode::Stopped);
      }
      break;
    case modeValue(AnimationMode::PingPong):
      step_ = stepAt(tick_);
      if (frames) {
        // With n = 4, step 5 gives 5 % 8 = 5, which is n or more, so the frame is 8 - 1 - 5 = 2;
        // the sequence is 0,1,2,3,3,2,1,0.
        frame = step_ % (2 * n);
        if (frame >= n) frame = 2 * n - 1 - frame;
      }
      break;
    case modeValue(AnimationMode::LoopBackward):
      step_ = stepAt(tick_);
      if (frames) frame = n - 1 - step_ % n;
      break;
    case modeValue(AnimationMode::OnceBackward):
      step_ = stepAt(tick_);
      if (frames) frame = step_ % n;
      if (step_ >= n) {
        if (frames) frame = n - 1;
        mode_ = modeValue(AnimationMode::Stopped);
      }
      // The frame is computed as in OnceForward, then mirrored, so the run ends on frame 0.
      if (frames) frame = n - 1 - frame;
      break;
    default:
      tick_ = 0;
      break;
  }
  if (!frames) return false;
  frame_ = static_cast<int>(frame);
  if (frame_ == lastFrame_) return false;
  lastFrame_ = frame_;
  return true;
}

void FrameAnimationModel::setMode(int newMode, bool continueForward) {
  mode_ = modeValue(AnimationMode::Stopped);
  const bool wasBackward =
      previousMode_ == modeValue(AnimationMode::LoopBackward) || previousMode_ == modeValue(AnimationMode::OnceBackward);
  if (continueForward && wasBackward) {
    tick_ = tickAt(static_cast<uint32_t>(frame_));
  } else {
    // Example: with 10 frames and frame 2 shown, mirrored is 7 and the tick count becomes
    // tickAt(7) = 7000/300 = 23.
    const int mirrored = frameCount_ > 0 ? frameCount_ - frame_ - 1 : 0;
    tick_ = tickAt(static_cast<uint32_t>(mirrored));
  }
  mode_ = newMode;
  previousMode_ = newMode;
}

void onButton10Hover(FrameAnimationModel& a) {
  if (a.mode() != modeValue(AnimationMode::LoopForward)) a.setMode(modeValue(AnimationMode::LoopForward), false);
}

void onMainWindowBackgroundMove(FrameAnimationModel& a) {
  if (a.mode() != modeValue(AnimationMode::Stopped) && a.mode() != modeValue(AnimationMode::OnceForward)) {
    a.setMode(modeValue(AnimationMode::OnceForward), false);
  }
}

void onPanelButton3Hover(FrameAnimationModel& a) {
  if (a.mode() != modeValue(AnimationMode::LoopBackward)) a.setMode(modeValue(AnimationMode::LoopBackward), false);
}

void onPanelBackgroundMove(FrameAnimationModel& a) {
  if (a.mode() != modeValue(AnimationMode::Stopped) && a.mode() != modeValue(AnimationMode::OnceBackward)) {
    a.setMode(modeValue(AnimationMode::OnceBackward), false);
  }
}

}  // namespace tovrik::window
