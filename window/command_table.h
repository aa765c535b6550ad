#pragma once
// The main window's thirteen picture buttons: their control ids, how each takes the busy guard,
// the handler that carries the command out, and their tool tips.

#include <array>
#include <string_view>

#include "window/main_window_logic.h"
#include "window/window_controls.h"

namespace tovrik::window {

enum class BusyRule {
  Guard,       // takes the busy guard for the whole command; a press while busy does nothing
  LateGuard,   // the save view: saves and asks first, takes the guard for the view switch
  OwnGuard,    // the write to the cartridge takes the guard itself
  None,        // the close: asks and closes; a close while busy is left for later
};

struct ButtonCommand {
  Button button;
  int controlId;
  BusyRule busy;
  void (MainWindowLogic::*handler)();
  std::string_view toolTip;
};

// In button order: row n - 1 is button n.
inline constexpr std::array<ButtonCommand, kButtonCount> kButtonCommands{{
    {Button::CopyToCartridge, 1001, BusyRule::Guard, &MainWindowLogic::copyToCartridge, "Copy to GBA - Copies the highlighted cheats to the cartridge, or writes the highlighted save into the console."},
    {Button::CopyToPc, 1002, BusyRule::Guard, &MainWindowLogic::copyToPc, "Copy to PC - Copies the highlighted cheats from the cartridge, or backs up the console's save, to the PC."},
    {Button::ProductPage, 1006, BusyRule::Guard, &MainWindowLogic::openProductPage, "Click here for the very latest cheats and saves"},
    {Button::Internet, 1007, BusyRule::Guard, &MainWindowLogic::toggleInternet, "Internet - Get latest cheats and saves from the Internet"},
    {Button::HideToTray, 1008, BusyRule::Guard, &MainWindowLogic::hideToTray, "Hide - Hides the window to the notification area."},
    {Button::SaveView, 1009, BusyRule::LateGuard, &MainWindowLogic::showSaveView, "Saves - Shows the save library and the save of the game in the console."},
    {Button::CheatView, 1010, BusyRule::Guard, &MainWindowLogic::showCheatView, "Cheats - Shows the PC and cartridge cheat databases."},
    {Button::Delete, 1011, BusyRule::Guard, &MainWindowLogic::deleteSelection, "Delete - Removes the current selection from the cartridge list, or from the PC."},
    {Button::Edit, 1012, BusyRule::Guard, &MainWindowLogic::editSelection, "Edit - Renames the highlighted game, cheat or code, or edits the highlighted save."},
    {Button::About, 1013, BusyRule::Guard, &MainWindowLogic::showAbout, "About - Displays details about this product."},
    {Button::Cartridge, 1000, BusyRule::Guard, &MainWindowLogic::switchCartridge, "Cartridge - Only one cartridge is supported."},
    {Button::SaveToCartridge, 1021, BusyRule::OwnGuard, &MainWindowLogic::saveToCartridge, "Write to GBA - Writes the cartridge list, and new firmware when there is some, to the cartridge. Blinks while changes are unsaved."},
    {Button::Close, 1031, BusyRule::None, &MainWindowLogic::close, "Close - Close the window"},
}};

// The table's self-check: every button in its row, every control id once.
constexpr bool buttonCommandsConsistent() {
  for (size_t i = 0; i < kButtonCommands.size(); ++i) {
    if (buttonNumber(kButtonCommands[i].button) != static_cast<int>(i) + 1) return false;
    if (kButtonCommands[i].handler == nullptr) return false;
    for (size_t j = i + 1; j < kButtonCommands.size(); ++j) {
      if (kButtonCommands[i].controlId == kButtonCommands[j].controlId) return false;
    }
  }
  return true;
}
static_assert(buttonCommandsConsistent());

constexpr const ButtonCommand& commandOf(Button button) {
  return kButtonCommands[static_cast<size_t>(buttonNumber(button) - 1)];
}

// The tool tip of a control id; empty for any control that is not one of the buttons.
constexpr std::string_view toolTipFor(int controlId) {
  for (const auto& command : kButtonCommands) {
    if (command.controlId == controlId) return command.toolTip;
  }
  return {};
}

}  // namespace tovrik::window
