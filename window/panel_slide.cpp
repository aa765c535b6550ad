#include "window/panel_slide.h"

#include <cstdint>

namespace tovrik::window {
namespace {

// from + (to - from) * step / kSlideSteps on each axis, truncating toward zero as the panel
// has always moved (a negative distance does not round down).
int32_t between(int32_t from, int32_t to, int step) {
  const int64_t distance = int64_t{to} - int64_t{from};
  return static_cast<int32_t>(int64_t{from} + distance * step / PanelSlide::kSlideSteps);
}

skinning::SkinPoint between(skinning::SkinPoint from, skinning::SkinPoint to, int step) {
  return {between(from.x, to.x, step), between(from.y, to.y, step)};
}

}  // namespace

PanelSlide::PanelSlide(skinning::SkinPoint closedOffset, skinning::SkinPoint openOffset)
    : closedOffset_(closedOffset), openOffset_(openOffset), offset_(closedOffset) {}

void PanelSlide::startOpening() {
  if (timer_ == SlideTimer::Opening || (panelOpen_ && timer_ == SlideTimer::None)) return;
  step_ = timer_ == SlideTimer::Closing ? kSlideSteps - step_ : 0;
  timer_ = SlideTimer::Opening;
  panelOpen_ = true;
}

void PanelSlide::startClosing() {
  if (timer_ == SlideTimer::Closing || (!panelOpen_ && timer_ == SlideTimer::None)) return;
  step_ = timer_ == SlideTimer::Opening ? kSlideSteps - step_ : 0;
  timer_ = SlideTimer::Closing;
  panelOpen_ = false;
}

SlideEvent PanelSlide::step() {
  if (timer_ == SlideTimer::None) return SlideEvent::None;
  const bool opening = timer_ == SlideTimer::Opening;
  const skinning::SkinPoint from = opening ? closedOffset_ : openOffset_;
  const skinning::SkinPoint to = opening ? openOffset_ : closedOffset_;
  // A turn right after a start leaves the step at kSlideSteps, so the next tick ends the slide.
  if (++step_ < kSlideSteps) {
    offset_ = between(from, to, step_);
    return opening ? SlideEvent::Moved : SlideEvent::Closing;
  }
  timer_ = SlideTimer::None;
  step_ = 0;
  offset_ = to;
  return opening ? SlideEvent::Opened : SlideEvent::Closed;
}

}  // namespace tovrik::window
