#pragma once
// A cartridge session without a window, for the command line: the panes are kept in memory,
// there is no progress display, and the port is the one the caller has opened already.

#include <filesystem>
#include <string>
#include <vector>

#include "cartridge/cartridge_services.h"
#include "cheats/cheat_database.h"
#include "platform/list_view.h"

namespace tovrik::cartridge {

// A list control that only remembers its rows.
class MemoryListView final : public platform::ListView {
 public:
  void clear() override { rows_.clear(); }
  int append(std::string_view text, uint8_t style) override {
    rows_.push_back({std::string(text), style});
    return static_cast<int>(rows_.size()) - 1;
  }
  int count() const override { return static_cast<int>(rows_.size()); }
  std::string text(int row) const override { return valid(row) ? rows_[row].text : std::string(); }
  uint8_t style(int row) const override { return valid(row) ? rows_[row].style : 0; }
  void setText(int row, std::string_view text) override {
    if (valid(row)) rows_[row].text = std::string(text);
  }
  std::vector<int> selectedRows() const override { return {}; }
  void setSelected(int, bool) override {}
  void clearSelection() override {}
  int topRow() const override { return 0; }
  void setTopRow(int) override {}
  void ensureVisible(int) override {}
  void setShown(bool shown) override { shown_ = shown; }
  bool shown() const override { return shown_; }

 private:
  struct Row {
    std::string text;
    uint8_t style;
  };
  bool valid(int row) const { return row >= 0 && row < count(); }
  std::vector<Row> rows_;
  bool shown_ = true;
};

struct HeadlessSession {
  // The presence scan runs here; `link`'s port must be open. `progress` shows the transfers;
  // `dataRoot` keeps the cartridge's firmware before an update replaces it (none: not kept).
  HeadlessSession(link::CartridgeLink& link, platform::Ui& ui, platform::SettingsStore& settings,
                  ProgressDisplay* progress = nullptr, std::filesystem::path dataRoot = {});

  MemoryListView pane;
  MemoryListView stats;
  cheats::CheatDatabase cheats;
  CartridgeSession session;
  CartridgeServices services;
};

}  // namespace tovrik::cartridge
