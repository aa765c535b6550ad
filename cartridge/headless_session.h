#pragma once
// A cartridge session without a window, for the command line: the panes are kept in memory,
// there is no progress display, and the port is the one the caller has opened already.

#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/cartridge_services.h"
#include "cheats/cheat_database.h"
#include "platform/virtual/memory_list_view.h"

namespace tovrik::cartridge {

struct HeadlessSession {
  // The presence scan runs here; `link`'s port must be open. `progress` shows the transfers;
  // `dataRoot` keeps the cartridge's firmware before an update replaces it (none: not kept).
  HeadlessSession(link::CartridgeLink& link, platform::Ui& ui, platform::SettingsStore& settings,
                  ProgressDisplay* progress = nullptr, std::filesystem::path dataRoot = {});

  platform::MemoryListView pane;
  platform::MemoryListView stats;
  cheats::CheatDatabase cheats;
  CartridgeSession session;
  CartridgeServices services;
};

}  // namespace tovrik::cartridge
