/*
 * Tracks which button of a window is lit. Both hover and clear go through light, which compares
 * each button with the wanted state and returns only the indices that flipped.
 */
#include "window/button_hover.h"

#include <algorithm>
#include <cstddef>

namespace tovrik::window {

ButtonHover::ButtonHover(int buttonCount) : hovered_(static_cast<size_t>(std::max(buttonCount, 0)), false) {}

std::vector<int> ButtonHover::hover(int index) { return light(index); }

std::vector<int> ButtonHover::clear() { return light(-1); }

bool ButtonHover::hovered(int index) const {
  return index >= 0 && static_cast<size_t>(index) < hovered_.size() && hovered_[static_cast<size_t>(index)];
}

std::vector<int> ButtonHover::light(int index) {
  std::vector<int> changed;
  for (size_t i = 0; i < hovered_.size(); ++i) {
    // A negative or too-large index lights none, so hover(99) returns whatever button was lit.
    const bool lit = index >= 0 && static_cast<size_t>(index) == i;
    if (hovered_[i] != lit) {
      hovered_[i] = lit;
      changed.push_back(static_cast<int>(i));
    }
  }
  return changed;
}

}  // namespace tovrik::window
