#pragma once
// Everything the layout file sets, as plain data: the picture files of every control, the
// colours, and every control's rectangle after the geometry rules. The shell creates its
// windows from it; nothing here knows a toolkit.

#include <array>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tovrik::skinning {

struct SkinPoint {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const SkinPoint&) const = default;
};

struct SkinSize {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const SkinSize&) const = default;
};

// left <= x < right, top <= y < bottom.
struct SkinRect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool operator==(const SkinRect&) const = default;
};

// A picture button (normal and highlighted picture): its window is as wide as the normal
// picture and one pixel taller.
struct ButtonSkin {
  std::filesystem::path dark;
  std::filesystem::path lit;
  SkinRect rect;
};

// The two-state button; it takes the size of button 10's first animation frame.
struct TwoStateButtonSkin {
  std::filesystem::path state1Dark;
  std::filesystem::path state1Lit;
  std::filesystem::path state2Dark;
  std::filesystem::path state2Lit;
  SkinRect rect;
};

// A frame animation: its frame files in number order, the colour that is transparent in them
// and the rectangle of its window.
struct AnimationSkin {
  std::vector<std::filesystem::path> frames;
  uint32_t transparentColour = 0;
  SkinRect rect;
};

struct ListSkin {
  SkinRect rect;
  uint32_t textColour = 0;  // 0x00BBGGRR
};

struct ScrollBarSkinFiles {
  std::filesystem::path track;
  std::filesystem::path upArrow;
  std::filesystem::path downArrow;
  std::filesystem::path thumb;
};

// A mode indicator: state 0 is shown in the cheat view, state 1 in the save view.
struct IndicatorSkin {
  std::filesystem::path state0;
  std::filesystem::path state1;
  SkinPoint position;
};

struct RolloutSkin {
  std::filesystem::path background;
  SkinSize size;              // the background picture's size
  SkinPoint closedOffset;     // from the main window's top-left corner, hidden behind it
  SkinPoint openOffset;
  ScrollBarSkinFiles scrollBar;
  std::array<ButtonSkin, 4> buttons;  // panel buttons 1 to 4; button 3 has no pictures of its own
  AnimationSkin button3Animation;     // covers panel button 3's window
  AnimationSkin searchAnimation;      // centred on list 3, hidden until a search runs
  IndicatorSkin indicator;
};

inline constexpr SkinSize kMainClientSize{640, 480};
inline constexpr SkinPoint kMainWindowPosition{50, 50};
inline constexpr uint32_t kAboutTransparentColour = 0x0000FF;  // pure red

struct SkinGeometry {
  std::filesystem::path background;
  std::filesystem::path aboutBackground;
  uint32_t transparentColour = 0;
  SkinSize clientSize = kMainClientSize;
  SkinPoint windowPosition = kMainWindowPosition;
  // buttons[i] is button i + 1. Buttons 10 and 11 have pictures of their own kind below;
  // buttons[9] holds button 10's window rectangle (without pictures), buttons[10] is unused.
  std::array<ButtonSkin, 13> buttons;
  AnimationSkin button10Animation;
  TwoStateButtonSkin button11;
  std::filesystem::path memoryBar;
  SkinRect memoryBarRect;
  std::array<ListSkin, 6> lists;  // lists[i] is list i + 1; lists 3 and 6 are the panel's
  ScrollBarSkinFiles scrollBar;
  IndicatorSkin indicator1;
  IndicatorSkin indicator2;
  RolloutSkin rollout;
};

}  // namespace tovrik::skinning
