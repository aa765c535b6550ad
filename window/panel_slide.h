#pragma once
// The online panel's slide out from behind the main window and back: a 50-step timer of 20 ms
// ticks that moves the panel between its closed and its open offset.
//
// Turning round: starting one direction while the other timer runs continues from the mirrored
// step (50 - step), so the panel turns back at the point it has reached. Starting a direction
// that already runs changes nothing, and so does opening a panel that is fully open (or closing
// one that is fully closed): the timer stays idle and panelOpen() keeps its value.

#include "skinning/skin_geometry.h"

namespace tovrik::window {

enum class SlideTimer { None, Opening, Closing };

// What one tick asks of the caller.
enum class SlideEvent {
  None,     // no timer runs
  Moved,    // opening: move the panel to offset()
  Opened,   // opening finished at the open offset: create the list scroll skins, refresh the panel
  Closing,  // closing: destroy the panel's list scroll skins, move the panel to offset()
  Closed,   // closing finished at the closed offset: hide the panel
};

class PanelSlide {
 public:
  static constexpr int kSlideSteps = 50;
  static constexpr int kStepMs = 20;

  PanelSlide(skinning::SkinPoint closedOffset, skinning::SkinPoint openOffset);

  void startOpening();
  void startClosing();
  SlideEvent step();

  bool panelOpen() const { return panelOpen_; }  // open or opening
  SlideTimer timer() const { return timer_; }
  int stepCount() const { return step_; }
  skinning::SkinPoint offset() const { return offset_; }  // from the main window's top-left
  bool shown() const { return panelOpen_ || timer_ != SlideTimer::None; }  // false only when fully closed

 private:
  skinning::SkinPoint closedOffset_;
  skinning::SkinPoint openOffset_;
  skinning::SkinPoint offset_;
  SlideTimer timer_ = SlideTimer::None;
  int step_ = 0;
  bool panelOpen_ = false;
};

}  // namespace tovrik::window
