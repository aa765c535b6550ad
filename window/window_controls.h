#pragma once
// The main window's controls and views by name. The numbers are those of the skin file's keys
// (BUTTON_1 ... BUTTON_13, List1 ... List6, the panel's Button1 ... Button4), so a value converts
// to the number the layout gives it and back.

namespace tovrik::window {

enum class Button {
  CopyToCartridge = 1,
  CopyToPc = 2,
  ProductPage = 3,
  Internet = 4,
  HideToTray = 5,
  SaveView = 6,
  CheatView = 7,
  Delete = 8,
  Edit = 9,
  About = 10,
  Cartridge = 11,
  SaveToCartridge = 12,
  Close = 13,
};
inline constexpr int kButtonCount = 13;

constexpr int buttonNumber(Button button) { return static_cast<int>(button); }

// The online panel's four buttons; 1 and 4 both close the panel.
enum class PanelButton { Close = 1, Logon = 2, Search = 3, SecondClose = 4 };
inline constexpr int kPanelButtonCount = 4;

// The list controls: the three panes and their statistics panels.
enum class List {
  Pc = 1,
  Cartridge = 2,
  Web = 3,
  PcStatistics = 4,
  CartridgeStatistics = 5,
  WebStatistics = 6,
};
inline constexpr int kListCount = 6;

// A pane's source value: which database or library it shows.
enum class Pane { Pc = 0, Cartridge = 1, Web = 2 };

// The pane a list control is, or its statistics panel.
constexpr List paneList(Pane pane) { return static_cast<List>(static_cast<int>(pane) + 1); }
constexpr List statisticsList(Pane pane) { return static_cast<List>(static_cast<int>(pane) + 4); }

enum class View { Save = 1, Cheat = 2 };

// The part of a row a double click hit.
enum class HitPart { Icon, Label, Other };

}  // namespace tovrik::window
