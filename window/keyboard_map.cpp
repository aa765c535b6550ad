/*
 * Maps a key and its Control and Shift state to one window command, and adds the keyboard shortcut
 * to a button's tool tip. Control takes the C, V, S and Z keys; every other key is read without
 * Control.
 */
#include "window/keyboard_map.h"

#include "window/command_table.h"

namespace tovrik::window {

KeyCommand keyCommand(Key key, bool control, bool shift) {
  if (control) {
    switch (key) {
      case Key::C:
        // With Control, only Z uses Shift: Shift turns Undo into Redo, and any other Control+Shift
        // key gives None.
        return shift ? KeyCommand::None : KeyCommand::Copy;
      case Key::V:
        return shift ? KeyCommand::None : KeyCommand::Paste;
      case Key::S:
        return shift ? KeyCommand::None : KeyCommand::Write;
      case Key::Z:
        return shift ? KeyCommand::Redo : KeyCommand::Undo;
      default:
        return KeyCommand::None;
    }
  }
  switch (key) {
    case Key::Enter:
    case Key::Right:
      return shift ? KeyCommand::None : KeyCommand::Open;
    case Key::Left:
      return shift ? KeyCommand::None : KeyCommand::Close;
    case Key::Tab:
      return shift ? KeyCommand::PreviousPane : KeyCommand::NextPane;
    // Backtab already means Shift+Tab, so it goes back whatever the Shift flag says.
    case Key::Backtab:
      return KeyCommand::PreviousPane;
    case Key::Up:
      return KeyCommand::MoveUp;
    case Key::Down:
      return KeyCommand::MoveDown;
    case Key::Delete:
      return KeyCommand::Delete;
    case Key::F2:
      return KeyCommand::Edit;
    default:
      return KeyCommand::None;
  }
}

namespace {

std::string_view shortcutOf(int button) {
  switch (button) {
    case 1:
      return "Ctrl+C in the PC pane, then Ctrl+V in the cartridge pane";
    case 2:
      return "Ctrl+C in the cartridge pane, then Ctrl+V in the PC pane";
    case 8:
      return "Delete";
    case 9:
      return "F2";
    case 12:
      return "Ctrl+S";
    default:
      return {};
  }
}

}  // namespace

std::string toolTipWithShortcut(int button) {
  // The range check keeps the index button-1 inside kButtonCommands; buttons that shortcutOf does
  // not list keep their plain tool tip.
  if (button < 1 || button > kButtonCount) return {};
  std::string tip(kButtonCommands[static_cast<size_t>(button - 1)].toolTip);
  const std::string_view shortcut = shortcutOf(button);
  if (!shortcut.empty()) tip.append(" (").append(shortcut).append(")");
  return tip;
}

}  // namespace tovrik::window
