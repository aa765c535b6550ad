#pragma once
// What the main window's logic asks of the window that draws it: redraws, the panel's place,
// hiding and showing, the About box, opening the product page and ending the window. The Qt
// shell implements it; tests record the calls.

#include <string_view>

#include "skinning/skin_geometry.h"

namespace tovrik::window {

class WindowSurface {
 public:
  virtual ~WindowSurface() = default;

  // Button n (1 to 13) is drawn again; its look comes from MainWindowLogic::buttonLit.
  virtual void redrawButton(int button) = 0;
  virtual void redrawMemoryBar() = 0;
  // The whole window with its indicators, and the panel.
  virtual void redrawWindow() = 0;

  // The online panel at `offset` from the window's top-left, behind the window, or hidden.
  virtual void placePanel(skinning::SkinPoint offset, bool shown) = 0;
  // The searching animation over the web pane.
  virtual void showSearching(bool shown) = 0;

  // Whether the notification area really shows the program's icon; a notification area that
  // has appeared since the start gets the icon now.
  virtual bool trayIconShown() = 0;
  virtual void hideWindow() = 0;
  virtual void minimiseWindow() = 0;
  virtual void showWindow() = 0;

  virtual void showAbout() = 0;
  // Hands the address to the desktop's browser; false when that could not be started.
  virtual bool openUrl(std::string_view url) = 0;
  // Ends the window (and so the program) once the current event has been handled.
  virtual void endWindow() = 0;

  // A passing confirmation inside the window: the program's 8-bit text, shown a few seconds.
  virtual void showNotice(std::string_view /*text*/) {}
  // The keyboard goes to pane `pane` (the source value: 0 PC, 1 cartridge, 2 web).
  virtual void focusPane(int /*pane*/) {}
};

}  // namespace tovrik::window
