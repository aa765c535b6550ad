#pragma once
// The main window's thirteen picture buttons: their control ids, tool tips and how each
// handler takes the busy guard.

#include <array>
#include <string_view>

namespace tovrik::window {

inline constexpr int kButtonCount = 13;

enum class BusyRule {
  Guard,       // takes the busy guard for the whole command; a press while busy does nothing
  LateGuard,   // button 6: saves and asks first, takes the guard for the view switch
  OwnGuard,    // button 12: the save to the cartridge takes the guard itself
  None,        // button 13: asks and closes; a close while busy is left for later
};

struct ButtonCommand {
  int controlId;
  BusyRule busy;
  std::string_view toolTip;
};

// Index 0 is button 1.
inline constexpr std::array<ButtonCommand, kButtonCount> kButtonCommands{{
    {1001, BusyRule::Guard, "Copy to GBA - Copies the highlighted cheats to the cartridge, or writes the highlighted save into the console."},
    {1002, BusyRule::Guard, "Copy to PC - Copies the highlighted cheats from the cartridge, or backs up the console's save, to the PC."},
    {1006, BusyRule::Guard, "Click here for the very latest cheats and saves"},
    {1007, BusyRule::Guard, "Internet - Get latest cheats and saves from the Internet"},
    {1008, BusyRule::Guard, "Hide - Hides the window to the notification area."},
    {1009, BusyRule::LateGuard, "Saves - Shows the save library and the save of the game in the console."},
    {1010, BusyRule::Guard, "Cheats - Shows the PC and cartridge cheat databases."},
    {1011, BusyRule::Guard, "Delete - Removes the current selection from the cartridge list, or from the PC."},
    {1012, BusyRule::Guard, "Edit - Renames the highlighted game, cheat or code, or edits the highlighted save."},
    {1013, BusyRule::Guard, "About - Displays details about this product."},
    {1000, BusyRule::Guard, "Cartridge - Only one cartridge is supported."},
    {1021, BusyRule::OwnGuard, "Write to GBA - Writes the cartridge list, and new firmware when there is some, to the cartridge. Blinks while changes are unsaved."},
    {1031, BusyRule::None, "Close - Close the window"},
}};

// The tool tip of a control id; empty for any control that is not one of the buttons.
constexpr std::string_view toolTipFor(int controlId) {
  for (const auto& command : kButtonCommands) {
    if (command.controlId == controlId) return command.toolTip;
  }
  return {};
}

}  // namespace tovrik::window
