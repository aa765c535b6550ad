#include "window/list_history.h"

#include <algorithm>
#include <utility>

#include "cheats/cheat_database.h"

namespace tovrik::window {

namespace {

bool sameRows(const ListRows& a, const ListRows& b) {
  // The list positions and the open marks are the display's (a refresh rewrites the one, a
  // double click toggles the other): neither is a change of the list.
  constexpr cheats::RowFlags kShownOnly = cheats::kListPositionMask | cheats::Expanded | cheats::Marked;
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const cheats::CheatRow& x, const cheats::CheatRow& y) {
    return (x.flags & ~kShownOnly) == (y.flags & ~kShownOnly) && x.text == y.text;
  });
}

}  // namespace

ListRows snapshotRows(cheats::CheatDatabase& database) {
  ListRows rows;
  rows.reserve(database.Count());
  cheats::CheatDatabase::Reader reader(database, 0);
  while (const cheats::CheatRow* row = reader.Next()) rows.push_back(*row);
  return rows;
}

void restoreRows(cheats::CheatDatabase& database, const ListRows& rows) {
  // Cleared first, so that the list's record of the rows it last showed is known to be stale.
  database.Clear();
  cheats::CheatDatabase::Writer writer(database);
  for (const cheats::CheatRow& row : rows) writer.Next() = row;
}

size_t ListHistory::bytesOf(const ListRows& rows) {
  size_t bytes = rows.size() * sizeof(cheats::CheatRow);
  for (const cheats::CheatRow& row : rows) bytes += row.text.size();
  return bytes;
}

void ListHistory::forget(std::deque<Step>& steps, EditedList list) {
  for (auto it = steps.begin(); it != steps.end();) {
    if (it->list == list) {
      heldBytes_ -= bytesOf(it->state.rows);
      it = steps.erase(it);
    } else {
      ++it;
    }
  }
}

void ListHistory::reset(EditedList list, ListRows rows) {
  forget(undo_, list);
  forget(redo_, list);
  State& state = current(list);
  heldBytes_ -= bytesOf(state.rows);
  state.rows = std::move(rows);
  state.id = nextId_++;
  heldBytes_ += bytesOf(state.rows);
  loadedId_[static_cast<size_t>(list)] = state.id;
}

void ListHistory::record(EditedList list, ListRows rows) {
  State& state = current(list);
  if (sameRows(state.rows, rows)) return;
  for (const Step& step : redo_) heldBytes_ -= bytesOf(step.state.rows);
  redo_.clear();
  State now{std::move(rows), nextId_++};
  heldBytes_ += bytesOf(now.rows);
  undo_.push_back(Step{list, std::exchange(state, std::move(now))});
  bound();
}

void ListHistory::bound() {
  // The current states are always kept: only steps are let go, the oldest first.
  while (!undo_.empty() && (undo_.size() + redo_.size() > kUndoDepth || heldBytes_ > kUndoMemoryBytes)) {
    heldBytes_ -= bytesOf(undo_.front().state.rows);
    undo_.pop_front();
  }
}

bool ListHistory::move(std::deque<Step>& from, std::deque<Step>& to, EditedList& list, ListRows& rows) {
  if (from.empty()) return false;
  Step step = std::move(from.back());
  from.pop_back();
  list = step.list;
  rows = step.state.rows;
  to.push_back(Step{list, std::exchange(current(list), std::move(step.state))});
  return true;
}

bool ListHistory::undo(EditedList& list, ListRows& rows) { return move(undo_, redo_, list, rows); }

bool ListHistory::redo(EditedList& list, ListRows& rows) { return move(redo_, undo_, list, rows); }

bool ListHistory::modified(EditedList list) const {
  return current(list).id != loadedId_[static_cast<size_t>(list)];
}

}  // namespace tovrik::window
