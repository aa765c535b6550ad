/*
 * Rows live in a public vector and the selection in a public ordered set, so tests read and set
 * them directly. clears counts clear() calls, and lastEnsured records the row last passed to
 * ensureVisible without scrolling anything. Rows out of range read as empty text and style 0, and
 * writes to them are ignored.
 */
#pragma once
// A list control that keeps its rows in memory: the command line's panes and lists, and the
// tests, which read what the user would see.

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/list_view.h"

namespace tovrik::platform {

class MemoryListView : public ListView {
 public:
  struct Row {
    std::string text;
    uint8_t style;
  };

  // Empties rows and selection but leaves the top row as it was.
  void clear() override {
    rows.clear();
    selected.clear();
    ++clears;
  }
  int append(std::string_view text, uint8_t style) override {
    rows.push_back({std::string(text), style});
    // The new row's index: on an empty list it is 0.
    return static_cast<int>(rows.size()) - 1;
  }
  int count() const override { return static_cast<int>(rows.size()); }
  std::string text(int row) const override { return valid(row) ? rows[row].text : std::string(); }
  uint8_t style(int row) const override { return valid(row) ? rows[row].style : 0; }
  void setText(int row, std::string_view text) override {
    if (valid(row)) rows[row].text = std::string(text);
  }
  // The set is ordered, so rows come back ascending whatever order they were selected in.
  std::vector<int> selectedRows() const override { return {selected.begin(), selected.end()}; }
  void setSelected(int row, bool on) override {
    if (!valid(row)) return;
    if (on) {
      selected.insert(row);
    } else {
      selected.erase(row);
    }
  }
  void clearSelection() override { selected.clear(); }
  int topRow() const override { return top; }
  // Clamped to the last row: with 7 rows, 10 becomes 6; an empty list gives 0.
  void setTopRow(int row) override { top = std::clamp(row, 0, std::max(0, count() - 1)); }
  void ensureVisible(int row) override { lastEnsured = row; }
  void setShown(bool on) override { isShown = on; }
  bool shown() const override { return isShown; }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.text);
    return out;
  }

  std::vector<Row> rows;
  std::set<int> selected;
  int top = 0;
  int lastEnsured = -1;
  int clears = 0;
  bool isShown = true;

 private:
  bool valid(int row) const { return row >= 0 && row < count(); }
};

}  // namespace tovrik::platform
