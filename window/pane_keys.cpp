/*
 * Turns the open and close keys into row activations on the cheat and save panes. Each function
 * acts only when exactly one row is selected and finds the row at that list position. It opens or
 * closes the row through the database's or library's activateRow, then selects it alone by its
 * current list position and scrolls it into view. Closing from a child row first walks upward with
 * rowAbove to the enclosing cheat, game or group.
 */
#include "window/pane_keys.h"

#include <optional>

namespace tovrik::window {
namespace {

using cheats::CheatRow;
using cheats::Expanded;
using cheats::KindAddCheat;
using cheats::KindAddCode;
using cheats::KindCheat;
using cheats::KindGame;
using cheats::RowFlags;

// The one selected row's list position; none for no selection or several.
std::optional<uint32_t> singleSelected(const platform::ListView& pane) {
  const std::vector<int> selected = pane.selectedRows();
  // A negative position in the selection also counts as no selection.
  if (selected.size() != 1 || selected.front() < 0) return std::nullopt;
  return static_cast<uint32_t>(selected.front());
}

void selectOnly(platform::ListView& pane, uint32_t position) {
  // The rest of the selection is cleared first, so that only this row stays selected.
  pane.clearSelection();
  pane.setSelected(static_cast<int>(position), true);
  pane.ensureVisible(static_cast<int>(position));
}

// The nearest row above `index` of one of `kinds`, stopping at a row of `stop`; -1 when none.
template <typename List>
int rowAbove(List& rows, int index, RowFlags kinds, RowFlags stop) {
  // The walk starts at the row just above index, and a row carrying both a `kinds` and a `stop`
  // flag counts as a match. For example, from a code row the nearest cheat row above is the
  // target, but reaching the game row first gives -1.
  for (int i = index - 1; i >= 0; --i) {
    const RowFlags flags = rows.At(static_cast<uint32_t>(i)).flags;
    if (flags & kinds) return i;
    if (flags & stop) return -1;
  }
  return -1;
}

}  // namespace

bool openSelectedRow(cheats::CheatDatabase& database, platform::ListView& pane, bool toCartridge, bool enter) {
  const std::optional<uint32_t> position = singleSelected(pane);
  if (!position) return false;
  const int index = database.rowAtListPosition(*position);
  // A negative index means the list position maps to no row.
  if (index < 0) return false;
  const CheatRow& row = database.At(static_cast<uint32_t>(index));
  // Placeholder rows act only for Enter, and their activateRow result is the only true this
  // function can return.
  if (row.is(cheats::kPlaceholderKinds)) {
    if (!enter) return false;
    return database.activateRow(*position, toCartridge, pane);
  }
  // Already open rows, and rows other than games and cheats, are left alone.
  if (!row.is(KindGame | KindCheat) || row.is(Expanded)) return false;
  database.activateRow(*position, toCartridge, pane);
  // The row's list position is read again after activateRow, so the selection follows the opened
  // row.
  selectOnly(pane, database.At(static_cast<uint32_t>(index)).listPosition());
  return false;
}

void closeSelectedRow(cheats::CheatDatabase& database, platform::ListView& pane) {
  const std::optional<uint32_t> position = singleSelected(pane);
  if (!position) return;
  const int index = database.rowAtListPosition(*position);
  if (index < 0) return;
  const RowFlags flags = database.At(static_cast<uint32_t>(index)).flags;
  int target = -1;
  // An open game or cheat closes itself. A code or add-code row targets the cheat above it, unless
  // its game row comes first. A cheat or add-cheat row targets its game. Any other row gives -1
  // and nothing happens.
  if ((flags & (KindGame | KindCheat)) && (flags & Expanded)) {
    target = index;
  } else if (flags & (cheats::KindCode | KindAddCode)) {
    target = rowAbove(database, index, KindCheat, KindGame);
  } else if (flags & (KindCheat | KindAddCheat)) {
    target = rowAbove(database, index, KindGame, 0);
  }
  if (target < 0) return;
  const auto targetRow = static_cast<uint32_t>(target);
  // Only an expanded target is activated, and the target is selected either way, by its position
  // after closing.
  if (database.At(targetRow).is(Expanded)) {
    database.activateRow(database.At(targetRow).listPosition(), false, pane);
  }
  selectOnly(pane, database.At(targetRow).listPosition());
}

void openSelectedGroup(saves::SaveLibrary& library, platform::ListView& pane) {
  const std::optional<uint32_t> position = singleSelected(pane);
  if (!position) return;
  auto& rows = library.rows();
  // A linear search for the row whose list position is the selected one.
  for (uint32_t i = 0; i < rows.Count(); ++i) {
    const saves::SaveRow& row = rows.At(i);
    if (row.listPosition() != *position) continue;
    // Only a closed group opens; a save row or an open group does nothing.
    if (!row.is(saves::KindSaveGroup) || row.is(saves::Expanded)) return;
    library.activateRow(*position);
    selectOnly(pane, rows.At(i).listPosition());
    return;
  }
}

void closeSelectedGroup(saves::SaveLibrary& library, platform::ListView& pane) {
  const std::optional<uint32_t> position = singleSelected(pane);
  if (!position) return;
  auto& rows = library.rows();
  for (uint32_t i = 0; i < rows.Count(); ++i) {
    if (rows.At(i).listPosition() != *position) continue;
    const int group =
        rows.At(i).is(saves::KindSaveGroup) ? static_cast<int>(i) : rowAbove(rows, static_cast<int>(i), saves::KindSaveGroup, 0);
    if (group < 0) return;
    const auto groupRow = static_cast<uint32_t>(group);
    if (rows.At(groupRow).is(saves::Expanded)) library.activateRow(rows.At(groupRow).listPosition());
    selectOnly(pane, rows.At(groupRow).listPosition());
    return;
  }
}

}  // namespace tovrik::window
