/*
 * Produces the About box's text and scroll positions: aboutLine gives each line, aboutListRect
 * places the list, and AboutScroller keeps one y per line that each draw() returns before raising
 * them all.
 */
#include "window/about_scroller.h"

namespace tovrik::window {

std::string aboutLine(size_t index, std::string_view version) {
  if (index >= kAboutLines.size()) return {};
  if (index == 0) return std::string(kAboutLines[0]) + " " + std::string(version);
  return std::string(kAboutLines[index]);
}

skinning::SkinRect aboutListRect(skinning::SkinSize pictureSize) {
  return {kAboutListLeft, kAboutListTop, pictureSize.width - kAboutListRight, pictureSize.height - kAboutListBottom};
}

AboutScroller::AboutScroller(int listHeight, int lineCount) : listHeight_(listHeight), lineCount_(lineCount) {}

std::vector<int> AboutScroller::draw() {
  if (lineCount_ <= 0) return {};
  // On the first draw, or once the last line is above kAboutRestartBelow, every line restarts
  // below the list, 16 apart: with listHeight 300 the lines are at 300, 316, 332 and so on.
  if (ys_.empty() || ys_.back() < kAboutRestartBelow) {
    ys_.clear();
    for (int i = 0; i < lineCount_; ++i) ys_.push_back(listHeight_ + i * kAboutLineSpacing);
  }
  std::vector<int> shown = ys_;
  for (int& y : ys_) y -= kAboutStepPixels;
  return shown;
}

skinning::SkinRect AboutScroller::bandBehind(int y, int listWidth) {
  return {kAboutListLeft, y + kAboutListTop, kAboutListLeft + listWidth, y + kAboutListTop + kAboutLineSpacing};
}

}  // namespace tovrik::window
