#pragma once
// The notification-area icon: its tip, and what a click on it does. The menu's "Open" shows the
// window again, "Close" ends the program without the save question; a double click (or the
// desktop's activation of the icon) is "Open", the context click opens the menu, and anything
// else is ignored.

#include <string>
#include <string_view>

namespace tovrik::window {

inline constexpr std::string_view kTrayTip = "GBA App";
inline constexpr std::string_view kTrayOpen = "Open";
inline constexpr std::string_view kTrayClose = "Close";
// The tip holds at most this many characters.
inline constexpr size_t kTrayTipMost = 63;

enum class TrayClick { Context, DoubleClick, Activate, Middle, Other };
enum class TrayAction { None, ShowMenu, Open };

constexpr TrayAction trayAction(TrayClick click) {
  switch (click) {
    case TrayClick::Context:
      return TrayAction::ShowMenu;
    case TrayClick::DoubleClick:
    case TrayClick::Activate:
      return TrayAction::Open;
    default:
      return TrayAction::None;
  }
}

inline std::string trayTip(std::string_view text) { return std::string(text.substr(0, kTrayTipMost)); }

}  // namespace tovrik::window
