#pragma once
// A frame animation's timing: which frame a 20 ms tick shows in each play mode, at 15 frames a
// second, and the hover rules that switch button 10's and the panel button 3's animations.
//
// An animation of no frames (frameCount <= 0) counts its ticks and changes modes as any other,
// but its frame stays 0 and tick() never asks for a redraw (lastFrame stays -1).

#include <cstdint>

namespace tovrik::window {

enum class AnimationMode : int {
  Stopped = 0,
  LoopForward = 1,
  OnceForward = 2,   // stops on the last frame
  PingPong = 3,      // 0, 1, .., N-1, N-1, .., 0, 0, 1, ..
  LoopBackward = 4,
  OnceBackward = 5,  // stops on frame 0
};

class FrameAnimationModel {
 public:
  static constexpr int kTickMs = 20;
  static constexpr int kFramesPerSecond = 15;

  explicit FrameAnimationModel(int frameCount);

  // One tick. Returns true when the frame to show differs from the last one drawn (the caller
  // then resizes, reshapes and redraws); lastFrame becomes frame. A mode outside AnimationMode
  // resets the tick count to 0 on every tick.
  bool tick();

  // Stops, sets the tick count so that the new mode picks up near the frame shown, then runs
  // the new mode. With continueForward after a backward mode the tick count is frame's own;
  // otherwise it is that of the mirrored frame (N - frame - 1).
  void setMode(int newMode, bool continueForward);

  int mode() const { return mode_; }
  int frame() const { return frame_; }
  int lastFrame() const { return lastFrame_; }
  uint32_t tickCount() const { return tick_; }
  uint32_t step() const { return step_; }  // frames passed since tick 0
  int frameCount() const { return frameCount_; }

  void setTickCount(uint32_t tick) { tick_ = tick; }

 private:
  int frameCount_;
  int frame_ = 0;
  int lastFrame_ = -1;
  uint32_t tick_ = 0;
  uint32_t step_ = 0;
  int mode_ = 0;
  int previousMode_ = 0;
};

// The pointer over button 10 runs its animation forward in a loop.
void onButton10Hover(FrameAnimationModel& a);
// The pointer over the main window's background plays a running button 10 animation out once.
void onMainWindowBackgroundMove(FrameAnimationModel& a);
// The pointer over the panel's button 3 runs its animation backward in a loop.
void onPanelButton3Hover(FrameAnimationModel& a);
// The pointer over the panel's background plays a running panel button 3 animation back to frame 0.
void onPanelBackgroundMove(FrameAnimationModel& a);

}  // namespace tovrik::window
