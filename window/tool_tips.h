#pragma once
// The tool tips of the window's elements that are not the thirteen buttons: the mode indicators,
// the memory bar, the online panel's buttons, and button 3 while it has no page to open.

#include <cstdint>
#include <string>
#include <string_view>

#include "window/main_window_logic.h"

namespace tovrik::window {

// The indicators: 1 over the PC pane, 2 over the cartridge pane, 3 on the online panel.
std::string_view indicatorToolTip(int indicator, View view);
// "Cheat memory used on the cartridge: 67 %".
std::string memoryBarToolTip(uint32_t reportedPercent, bool imageStored);
// Panel buttons 1 to 4; empty for any other.
std::string_view panelButtonToolTip(int button);
// The panel's line naming who is signed in; empty when no one is.
std::string signedInText(std::string_view userName);

inline constexpr std::string_view kNoProductPageToolTip =
    "No product page is set: the setting ProductPage gives the address this button opens.";

}  // namespace tovrik::window
