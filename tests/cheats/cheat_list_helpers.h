#pragma once
// Small builders and views for cheat list tests: records written as names and code texts, and a
// list shown as an indented outline of its rows (placeholders included), so that a test states
// the whole expected list at a glance.

#include <stdexcept>
#include <string>
#include <vector>

#include "cheats/cheat_database.h"
#include "cheats/cheat_image.h"
#include "cheats/cheat_row.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"

namespace tovrik::cheats::testing {

inline CheatImageCheat cheat(std::string name, const std::vector<std::string>& codes = {}) {
  CheatImageCheat c{std::move(name), {}};
  for (const std::string& text : codes) {
    CheatImageCode code;
    parseCodeText(text, code.address, code.value);
    c.codes.push_back(code);
  }
  return c;
}

inline CheatImageGame game(std::string name, std::vector<CheatImageCheat> cheats = {}) {
  return {std::move(name), std::move(cheats)};
}

// A master code: three codes, the first beginning with 9.
inline CheatImageCheat masterCode(const std::string& tag = "0001") {
  return cheat("(m)", {"9" + std::string(7, '0') + tag, "100000000000", "200000000000"});
}

// n cheats "c0".."c(n-1)" with one code each.
inline std::vector<CheatImageCheat> manyCheats(int n) {
  std::vector<CheatImageCheat> cheats;
  for (int i = 0; i < n; ++i) {
    std::string name = "c";
    name += std::to_string(i);
    cheats.push_back(cheat(std::move(name), {"020000000001"}));
  }
  return cheats;
}

// One line per row: games and "<ADD NEW GAME>" flush left, cheats and their placeholder two
// spaces in, codes and their placeholder four.
inline std::vector<std::string> outline(CheatDatabase& db) {
  std::vector<std::string> lines;
  for (uint32_t i = 0; i < db.Count(); ++i) {
    const CheatRow& r = db.At(i);
    std::string indent;
    if (r.is(KindCheat | KindAddCheat)) indent = "  ";
    if (r.is(KindCode | KindAddCode)) indent = "    ";
    lines.push_back(indent + r.text);
  }
  return lines;
}

inline void expandAll(CheatDatabase& db) {
  for (uint32_t i = 0; i < db.Count(); ++i) {
    if (db.At(i).is(KindGame | KindCheat)) db.At(i).flags |= Expanded;
  }
}

inline int indexOf(CheatDatabase& db, RowFlags kind, const std::string& text, int from = 0) {
  for (uint32_t i = static_cast<uint32_t>(from); i < db.Count(); ++i) {
    if (db.At(i).is(kind) && db.At(i).text == text) return static_cast<int>(i);
  }
  return kNoRow;
}

inline void selectRows(CheatDatabase& db, tovrik::testing::RecordingListView& view, const std::vector<int>& rows) {
  view.clearSelection();
  for (int row : rows) {
    if (row < 0 || static_cast<uint32_t>(row) >= db.Count()) throw std::out_of_range("no such row to select");
    view.setSelected(static_cast<int>(db.At(static_cast<uint32_t>(row)).listPosition()), true);
  }
}

inline void fill(Selection& selection, const std::vector<int>& rows) {
  selection.Clear();
  for (int row : rows) selection.Append() = static_cast<uint32_t>(row);
}

inline std::vector<std::string> messageTexts(const tovrik::testing::FakeUi& ui) {
  std::vector<std::string> texts;
  for (const auto& m : ui.messages) texts.push_back(m.text);
  return texts;
}

}  // namespace tovrik::cheats::testing
