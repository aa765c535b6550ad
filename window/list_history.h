#pragma once
// ListHistory: undo and redo over the two lists the user edits, the PC cheat list and the
// cartridge cheat list. Each step keeps the whole rows of one list as they were before the change
// (a snapshot): a copy, a delete, a rename, an add or a code's edit is then taken back exactly,
// whatever the operation did to the rows it owns, without an inverse for each operation. The steps
// of both lists form one sequence, so Ctrl+Z takes back the last change wherever it was made.
//
// A load or a write of a list is where its history begins: its steps before it are forgotten (a
// write to the cartridge or to the PC file is never undone). Whether a list differs from its last
// load or write follows the state it is in, so undoing every change since a write clears the
// cartridge's modified mark and redoing one sets it again.
//
// The history is bounded: at most kUndoDepth steps and kUndoMemoryBytes of rows; the oldest steps
// go first. A list whose load state has gone that way stays modified until its next load or write.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "cheats/cheat_row.h"

namespace tovrik::cheats {
class CheatDatabase;
}

namespace tovrik::window {

enum class EditedList { Pc = 0, Cartridge = 1 };

inline constexpr size_t kUndoDepth = 100;
inline constexpr size_t kUndoMemoryBytes = size_t{32} << 20;

using ListRows = std::vector<cheats::CheatRow>;

// The rows of a list, and the list made of such rows again (shown after the next refresh).
ListRows snapshotRows(cheats::CheatDatabase& database);
void restoreRows(cheats::CheatDatabase& database, const ListRows& rows);

class ListHistory {
 public:
  // `list` was loaded or written and now holds `rows`: its history starts here.
  void reset(EditedList list, ListRows rows);
  // A command changed `list`, which now holds `rows`. Nothing is recorded when the rows are the
  // same as before (a change cancelled in its dialog, a refused copy). Every redo step is dropped.
  void record(EditedList list, ListRows rows);

  bool canUndo() const { return !undo_.empty(); }
  bool canRedo() const { return !redo_.empty(); }
  // Takes back the last change: false when there is none; otherwise the list it was made to and
  // the rows that list returns to.
  bool undo(EditedList& list, ListRows& rows);
  // Makes the last undone change again.
  bool redo(EditedList& list, ListRows& rows);

  // Whether `list` differs from its last load or write.
  bool modified(EditedList list) const;
  // The bytes of rows held, for the bound and its test.
  size_t heldBytes() const { return heldBytes_; }
  size_t steps() const { return undo_.size() + redo_.size(); }

 private:
  struct State {
    ListRows rows;
    uint64_t id = 0;  // equal ids: the same state of the list
  };
  struct Step {
    EditedList list;
    State state;
  };

  State& current(EditedList list) { return current_[static_cast<size_t>(list)]; }
  const State& current(EditedList list) const { return current_[static_cast<size_t>(list)]; }
  void forget(std::deque<Step>& steps, EditedList list);
  void bound();
  static size_t bytesOf(const ListRows& rows);
  bool move(std::deque<Step>& from, std::deque<Step>& to, EditedList& list, ListRows& rows);

  State current_[2];
  uint64_t loadedId_[2] = {0, 0};
  uint64_t nextId_ = 1;
  std::deque<Step> undo_;  // oldest first
  std::deque<Step> redo_;  // the next redo last
  size_t heldBytes_ = 0;
};

}  // namespace tovrik::window
