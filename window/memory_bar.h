#pragma once
// The memory bar's arithmetic: how much of the bar picture shows the cartridge's figure of
// memory used, and the figure's text written top to bottom.

#include <cstdint>
#include <string>

#include "skinning/skin_geometry.h"

namespace tovrik::window {

inline constexpr uint32_t kMemoryBarMostPercent = 100;

struct MemoryBarDrawing {
  uint32_t percent = 0;        // the cartridge's figure clamped to 0..100
  int32_t filledRows = 0;      // height * percent / 100; 0 for a rect of no height
  int32_t sourceTop = 0;       // first row of the bar picture drawn: height - filledRows
  int32_t destinationTop = 0;  // window row it lands on: rect.bottom - filledRows
  std::string text;            // "37 %" as "3\n7\n \n%\n": every character of the figure followed by a line end
};

// The figure as the bar writes it: "67 %"; "<1 %" when the cartridge reports 0 but its cheat
// image is not empty (the integer percentage rounds a few hundred bytes down to nothing).
std::string memoryBarFigure(uint32_t reportedPercent, bool imageStored);

// A rect of height <= 0 counts as height 0: nothing is filled, sourceTop 0, destinationTop bottom.
MemoryBarDrawing memoryBarDrawing(const skinning::SkinRect& rect, uint32_t reportedPercent, bool imageStored = false);

// Top of the vertical text, centred: rect.top + (rect.height - textHeight) / 2, truncating toward
// zero also when the text is taller than the rect.
int32_t memoryBarTextTop(const skinning::SkinRect& rect, int32_t textHeight);

}  // namespace tovrik::window
