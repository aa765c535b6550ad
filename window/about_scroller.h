#pragma once
// The About box's scrolling notice: 25 lines at x = 60 that start below the list's bottom edge,
// 16 pixels apart, and rise 2 pixels at every 40 ms draw; when the last line has risen above
// -80 they start again from the bottom. Each line is drawn over the band of the About picture
// behind it: the picture's rectangle from (8, y + 64), as wide as the list and 16 pixels high.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "skinning/skin_geometry.h"

namespace tovrik::window {

inline constexpr int kAboutTickMs = 40;
inline constexpr int kAboutLineX = 60;
inline constexpr int kAboutLineSpacing = 16;
inline constexpr int kAboutStepPixels = 2;
inline constexpr int kAboutRestartBelow = -80;
// The list inside the About picture: its client rectangle less these margins.
inline constexpr int kAboutListLeft = 8;
inline constexpr int kAboutListRight = 8;
inline constexpr int kAboutListTop = 64;
inline constexpr int kAboutListBottom = 16;

inline constexpr std::array<std::string_view, 25> kAboutLines{{
    "Tovrik",
    "companion for the GBA cheat cartridge",
    "",
    "Reads and writes the cartridge's",
    "cheats, backs up and restores",
    "game saves, updates the firmware",
    "and sends multiboot games.",
    "",
    "Free software: share and change it",
    "under the terms of its licence,",
    "which comes with the source code.",
    "",
    "Source and issue tracker: the",
    "project's repository. Report",
    "problems there.",
    "",
    "This program comes with",
    "NO WARRANTY, to the extent",
    "permitted by law.",
    "Keep backups of your saves.",
    "",
    "Skin, icons and words by",
    "the Tovrik developers.",
    "",
    "Thank you for using Tovrik.",
}};

// Line `index` of the notice as drawn: the first names the program with its version, as
// `--version` prints it ("Tovrik 1.0.0").
std::string aboutLine(size_t index, std::string_view version);

// Where the list lies in the About window of `pictureSize`.
skinning::SkinRect aboutListRect(skinning::SkinSize pictureSize);

class AboutScroller {
 public:
  explicit AboutScroller(int listHeight, int lineCount = static_cast<int>(kAboutLines.size()));
  // One draw: the y of every line for this draw (list coordinates); the lines then rise.
  std::vector<int> draw();
  // The picture's rectangle behind a line drawn at `y` in a list `listWidth` wide.
  static skinning::SkinRect bandBehind(int y, int listWidth);

 private:
  int listHeight_;
  int lineCount_;
  std::vector<int> ys_;
};

}  // namespace tovrik::window
