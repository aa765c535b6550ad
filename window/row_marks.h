#pragma once
// Which rows of a pane show that they can be opened. A row holds children when its kind does
// (a game or a save group, style icon 7, and a cheat, style icon 3) or when the row after it is
// indented deeper; it is open when that row is deeper, closed otherwise. Nothing else is marked.

#include <cstdint>
#include <optional>

namespace tovrik::window {

enum class RowMark { None, Open, Closed };

inline constexpr uint8_t kIndentMask = 0x0F;
inline constexpr int kIconShift = 4;
inline constexpr int kGameOrGroupIcon = 7;
inline constexpr int kCheatIcon = 3;

// `style` is the row's style byte, `next` that of the row shown after it (none for the last).
constexpr RowMark rowMark(uint8_t style, std::optional<uint8_t> next) {
  const int icon = style >> kIconShift;
  const bool deeperNext = next && (*next & kIndentMask) > (style & kIndentMask);
  if (deeperNext) return RowMark::Open;
  return icon == kGameOrGroupIcon || icon == kCheatIcon ? RowMark::Closed : RowMark::None;
}

}  // namespace tovrik::window
