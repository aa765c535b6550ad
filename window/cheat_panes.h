#pragma once
// CheatPanes: what the three panes show in the cheat view: the PC database, the cartridge's
// database and the downloaded (web) database, with the files the PC and web lists are kept in,
// and the statistics lines of a pane's one selected row.

#include <filesystem>

#include "cheats/cheat_database.h"
#include "cheats/cheat_files.h"
#include "window/window_controls.h"

namespace tovrik::platform {
class ListView;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::window {

class CheatPanes {
 public:
  CheatPanes(const std::filesystem::path& dataRoot, platform::Ui& ui, platform::ListView& pcPane);

  cheats::CheatDatabase& pc() { return pc_; }
  cheats::CheatDatabase& cartridge() { return cartridge_; }
  cheats::CheatDatabase& web() { return web_; }
  cheats::CheatDatabase& of(Pane pane);
  cheats::CheatFiles& files() { return files_; }

  // The statistics panel of `pane` describes the one row selected in `paneList`; with none or
  // several selected it keeps what it shows.
  void describeSelection(Pane pane, platform::ListView& paneList, platform::ListView& statistics);

 private:
  cheats::CheatDatabase pc_;
  cheats::CheatDatabase cartridge_;
  cheats::CheatDatabase web_;
  cheats::CheatFiles files_;
};

}  // namespace tovrik::window
