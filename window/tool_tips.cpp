/*
 * Maps the indicator and panel button numbers, the view and the memory bar figure to their tool
 * tip texts; a number outside the known ones gives an empty text.
 */
#include "window/tool_tips.h"

#include "window/memory_bar.h"

namespace tovrik::window {

std::string_view indicatorToolTip(int indicator, View view) {
  // Any view other than Save gets the cheat texts.
  const bool saves = view == View::Save;
  switch (indicator) {
    case 1:
      return saves ? "PC pane: the save library" : "PC pane: the PC cheat database";
    case 2:
      return saves ? "Cartridge pane: the save of the game in the console" : "Cartridge pane: the cartridge's cheats";
    case 3:
      return saves ? "Online: saves found in the online database" : "Online: the latest cheat list and firmware";
    default:
      return {};
  }
}

std::string memoryBarToolTip(uint32_t reportedPercent, bool imageStored) {
  return "Cheat memory used on the cartridge: " + memoryBarFigure(reportedPercent, imageStored);
}

std::string_view panelButtonToolTip(int button) {
  switch (button) {
    // Buttons 1 and 4 share one text, as both close the panel.
    case 1:
    case 4:
      return "Close - Signs out and closes the online panel";
    case 2:
      return "Logon - Changes the user name and password";
    case 3:
      return "Search - Searches the online database for saves; in the cheat view, looks for a newer cheat list and "
             "firmware";
    default:
      return {};
  }
}

// An empty name yields an empty line rather than a bare "Signed in as ".
std::string signedInText(std::string_view userName) {
  return userName.empty() ? std::string() : "Signed in as " + std::string(userName);
}

}  // namespace tovrik::window
