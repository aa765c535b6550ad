/*
 * Turns the cartridge's reported memory percentage into what the memory bar draws: the vertical
 * figure text, how many bottom rows of the bar picture are filled and where they land, and the
 * centred top of that text.
 */
#include "window/memory_bar.h"

#include <algorithm>

namespace tovrik::window {

std::string memoryBarFigure(uint32_t reportedPercent, bool imageStored) {
  const uint32_t percent = std::min(reportedPercent, kMemoryBarMostPercent);
  // std::to_string of an integer does not depend on the locale.
  return percent == 0 && imageStored ? std::string("<1 %") : std::to_string(percent) + " %";
}

MemoryBarDrawing memoryBarDrawing(const skinning::SkinRect& rect, uint32_t reportedPercent, bool imageStored) {
  MemoryBarDrawing drawing;
  drawing.percent = std::min(reportedPercent, kMemoryBarMostPercent);
  // The 64-bit sum keeps bottom - top from overflowing.
  const int64_t height = std::max<int64_t>(int64_t{rect.bottom} - rect.top, 0);
  // For example, height 80 at 37 % fills 2960 / 100 = 29 rows, so sourceTop is 51.
  drawing.filledRows = static_cast<int32_t>(height * drawing.percent / kMemoryBarMostPercent);
  drawing.sourceTop = static_cast<int32_t>(height - drawing.filledRows);
  drawing.destinationTop = rect.bottom - drawing.filledRows;
  for (char c : memoryBarFigure(reportedPercent, imageStored)) {
    drawing.text += c;
    drawing.text += '\n';
  }
  return drawing;
}

int32_t memoryBarTextTop(const skinning::SkinRect& rect, int32_t textHeight) {
  // Negative when the text is taller than the rect.
  const int64_t spare = int64_t{rect.bottom} - rect.top - textHeight;
  return static_cast<int32_t>(int64_t{rect.top} + spare / 2);
}

}  // namespace tovrik::window
