#pragma once
// Which picture button of one window the pointer lights: at most one at a time, and every move
// reports only the buttons whose look changed, so that the window redraws no more than those.

#include <vector>

namespace tovrik::window {

class ButtonHover {
 public:
  explicit ButtonHover(int buttonCount);

  // The pointer moved over button `index`: every other hovered button goes back to normal, then
  // this one is hovered. Returns the buttons whose look changed, in index order. An index out of
  // range acts as clear().
  std::vector<int> hover(int index);

  // The pointer moved over the window's background: every button goes back to normal. Returns
  // the buttons that changed.
  std::vector<int> clear();

  bool hovered(int index) const;  // false for an index out of range

 private:
  // Lights `index` alone (none when it is out of range) and returns the buttons that changed.
  std::vector<int> light(int index);

  std::vector<bool> hovered_;
};

}  // namespace tovrik::window
