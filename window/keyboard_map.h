#pragma once
// The window's keyboard: which key does what, and the shortcut each button's tool tip names.
// The shell turns its toolkit's key codes into these keys and runs the command it is given; the
// list controls keep nothing of their own key handling, so that every key goes through here.

#include <string>
#include <string_view>

namespace tovrik::window {

enum class Key { Other, Enter, Left, Right, Up, Down, Tab, Backtab, Delete, F2, C, V, S, Z };

enum class KeyCommand {
  None,
  Open,          // Enter, Right: open the selected game or cheat; Enter on a placeholder adds
  Close,         // Left: close the selected game or cheat, or the one the selected row is in
  NextPane,      // Tab
  PreviousPane,  // Shift+Tab
  MoveUp,        // Up: the selection moves one row
  MoveDown,      // Down
  Delete,        // Delete: button 8
  Edit,          // F2: button 9
  Copy,          // Ctrl+C: the active pane's selection is what Ctrl+V copies
  Paste,         // Ctrl+V: copies it into the active pane, as a drop there would
  Write,         // Ctrl+S: button 12
  Undo,          // Ctrl+Z
  Redo,          // Ctrl+Shift+Z
};

KeyCommand keyCommand(Key key, bool control, bool shift);

// A button's tool tip with the shortcut that runs its command, in the desktop's usual form
// ("... (Delete)"); a button without one keeps its tool tip. `button` is 1 to 13.
std::string toolTipWithShortcut(int button);

// What the panes' tool tip says about the keys that work in them.
inline constexpr std::string_view kPaneKeysToolTip =
    "Enter or Right opens, Left closes, Tab goes to the next pane, Ctrl+C and Ctrl+V copy, "
    "Ctrl+Z undoes and Ctrl+Shift+Z redoes";

}  // namespace tovrik::window
