/*
 * Holds a cheat list as flat rows, each flagged with its kind: game, cheat, code or a placeholder
 * "add" row. A game's block runs until the next game row, a cheat's until the next cheat or game.
 * The methods find blocks by walking kinds, place games by a key that ignores case and '~' pairs,
 * and load and export records through the cheat image. They also map rows to list-control
 * positions, which refreshList stores in each row's flags. Editing and activation ask through the
 * Ui and refresh the list afterwards.
 */
#include "cheats/cheat_database.h"

#include <algorithm>
#include <mutex>

#include "cheats/cheat_text_rules.h"
#include "platform/list_view.h"
#include "platform/ui.h"

namespace tovrik::cheats {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

constexpr std::string_view kCannotAddCheatsMessage = "Cannot add any more cheats to this game";
// The cartridge copy's one-byte counts hold no 256th code either.
constexpr std::string_view kCannotAddCodesMessage = "Cannot add any more codes to this cheat";
constexpr std::string_view kGameExistsMessage = "Game '%s'\n already exists.";

// compareSortKeys(key, sortKey(name)) without building the name's key.
int compareKeyWithName(std::string_view key, std::string_view name) {
  // Builds the name's key on the fly: '~' and the character after it are skipped, A-Z are lowered,
  // and each kept character is compared with the next key byte. Example: key "ab" against name
  // "A~xB" matches 'a', skips "~x", matches 'b' and returns 0.
  size_t k = 0;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '~') {
      ++i;  // the '~' and the character after it
      continue;
    }
    if (k == key.size()) return -1;  // the key is a prefix of the name's key
    char c = name[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    const auto x = static_cast<unsigned char>(key[k++]);
    const auto y = static_cast<unsigned char>(c);
    if (x != y) return x < y ? -1 : 1;
  }
  // Reaching the name's end with key bytes left means the name's key is a prefix of the key, so
  // the key sorts after it.
  return k == key.size() ? 0 : 1;
}

}  // namespace

// Only the first "%s" is replaced; a pattern without one comes back unchanged.
std::string withName(std::string_view pattern, std::string_view name) {
  std::string text(pattern);
  const size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

bool CheatDatabase::isKind(int index, RowFlags kinds) {
  // Indices outside the list are rejected before the row is read.
  return index >= 0 && index < count() && row(index).is(kinds);
}

int CheatDatabase::gameAbove(int index) {
  // Starts from the row above index, clamped to the list's end; returns kNoRow when no game lies
  // above.
  for (int i = std::min(index, count()) - 1; i >= 0; --i) {
    if (row(i).is(KindGame)) return i;
  }
  return kNoRow;
}

int CheatDatabase::nextRowOfKind(int from, RowFlags kinds) {
  const int n = count();
  // Returns count() when no row of the kinds follows, which callers use as the end of a block.
  int i = std::max(from, 0);
  while (i < n && !row(i).is(kinds)) ++i;
  return i;
}

// Example: a cheat at 5 with codes at 6 and 7 and a game at 8 gives 8 when stopKinds is game or
// cheat.
int CheatDatabase::endOfBlock(int index, RowFlags stopKinds) { return nextRowOfKind(index + 1, stopKinds); }

CheatRow& CheatDatabase::insertRow(int index, RowFlags flags, std::string_view text) {
  // Inserted rows take the flags as given; callers pass kNotShown so that the next refresh assigns
  // the position.
  CheatRow& inserted = InsertAt(static_cast<uint32_t>(index));
  inserted.flags = flags;
  inserted.text.assign(text);
  return inserted;
}

namespace {

// Lays out the rows of records as loadRecords does, each record as it arrives, through one
// writer over the list: the rows the list already holds are written over in order (their nodes
// and text buffers serve again), and those left over are removed when the loader ends.
class RowLoader : public CheatImageSink {
 public:
  // The "<ADD NEW GAME>" row comes first, before any game, when placeholders are wanted.
  RowLoader(app::LockedList<CheatRow>& rows, bool withPlaceholders) : rows_(rows), placeholders_(withPlaceholders) {
    if (placeholders_) append(KindAddGame, kAddNewGameText);
  }
  void game(std::string_view name, size_t) override {
    append(KindGame, name);
    if (placeholders_) append(KindAddCheat, kAddNewCheatText);
  }
  void cheat(std::string_view name, size_t codes) override {
    append(KindCheat, name);
    // A cheat without codes gets no "<ADD NEW CODE>" row.
    if (placeholders_ && codes > 0) append(KindAddCode, kAddNewCodeText);
  }
  void code(const CheatImageCode& code) override {
    // A code row's text is sized to the fixed code length and then formatted in place from address
    // and value.
    CheatRow& added = next(KindCode);
    added.text.resize(kCodeTextLength);
    writeCodeText(code.address, code.value, std::span<char, kCodeTextLength>(added.text.data(), kCodeTextLength));
  }

 private:
  CheatRow& next(RowFlags kind) {
    CheatRow& added = rows_.Next();
    // Assigning rather than adding to the flags clears any expansion state a reused row held
    // before.
    added.flags = kind | kNotShown;
    return added;
  }
  void append(RowFlags kind, std::string_view text) { next(kind).text.assign(text); }

  app::LockedList<CheatRow>::Writer rows_;
  bool placeholders_;
};

}  // namespace

void CheatDatabase::loadRecords(const std::vector<CheatImageGame>& games, bool withPlaceholders) {
  // The writer ends when rows goes out of scope at the end of this function, and that is when rows
  // left over from the old contents are removed.
  RowLoader rows(*this, withPlaceholders);
  for (const CheatImageGame& game : games) {
    rows.game(game.name, game.cheats.size());
    for (const CheatImageCheat& cheat : game.cheats) {
      rows.cheat(cheat.name, cheat.codes.size());
      for (const CheatImageCode& code : cheat.codes) rows.code(code);
    }
  }
}

bool CheatDatabase::loadBody(std::span<const uint8_t> body, CountWidth width, bool withPlaceholders,
                             std::string* error) {
  RowLoader rows(*this, withPlaceholders);
  // Rows laid out before a failed read stay in the list.
  return CheatImage::read(body, width, rows, error);
}

std::vector<CheatImageGame> CheatDatabase::toRecords() {
  std::vector<CheatImageGame> games;
  // Points at the current game's last cheat; it is reset at each game, so code rows before a
  // game's first cheat are dropped, and rows of other kinds are passed over.
  CheatImageCheat* cheat = nullptr;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    const CheatRow& r = row(i);
    if (r.is(KindGame)) {
      games.push_back({r.text, {}});
      cheat = nullptr;
    } else if (r.is(KindCheat)) {
      if (games.empty()) continue;  // a cheat without a game above it belongs to nothing
      games.back().cheats.push_back({r.text, {}});
      cheat = &games.back().cheats.back();
    } else if (r.is(KindCode)) {
      if (!cheat) continue;
      CheatImageCode code;
      parseCodeText(r.text, code.address, code.value);
      cheat->codes.push_back(code);
    }
  }
  return games;
}

void CheatDatabase::refreshList(platform::ListView& listControl) {
  Reader rows(*this, 0);  // one lock for the whole walk
  // The top row is taken before clearing and restored at the end, so the view keeps its scroll
  // place after a refresh.
  const int top = listControl.topRow();
  listControl.clear();
  shownRows_.clear();
  RowFlags gameFlags = 0;
  RowFlags cheatFlags = 0;
  uint32_t position = 0;
  for (int index = 0; CheatRow* next = rows.Next(); ++index) {
    CheatRow& r = *next;
    const RowFlags f = r.flags;
    bool shown = false;
    uint8_t style = 0;
    if (r.is(KindAddGame)) {
      shown = true;
      style = kStyleAddGame;
    } else if (r.is(KindGame)) {
      shown = true;
      style = kStyleGame;
      // Visibility cascades: a game's Expanded flag decides its cheats and its "<ADD NEW CHEAT>"
      // row, and a shown cheat's Expanded flag decides its codes. cheatFlags is reset at each
      // game.
      gameFlags = f;
      cheatFlags = 0;
    } else if (r.is(KindAddCheat)) {
      shown = (gameFlags & Expanded) != 0;
      style = kStyleAddCheat;
    } else if (r.is(KindCheat)) {
      shown = (gameFlags & Expanded) != 0;
      style = kStyleCheat;
      // A hidden cheat records 0, so its codes stay hidden even when the cheat itself is expanded.
      cheatFlags = shown ? f : 0;
    } else if (r.is(KindAddCode)) {
      shown = (cheatFlags & Expanded) != 0;
      style = kStyleAddCode;
    } else if (r.is(KindCode)) {
      shown = (cheatFlags & Expanded) != 0;
      style = kStyleCode;
    }
    // Positions are 20 bits with the top value meaning "not shown". A row is written only when
    // its position changes: most rows of a large list stay hidden, and leaving them untouched
    // spares writing the whole list back to memory.
    uint32_t listPosition = kNotShown;
    // Once the position reaches kNotShown, no further row can be shown.
    if (shown && position < kNotShown) {
      listControl.append(r.text, style);
      // shownRows_ holds each shown row's index and pointer by list position, for
      // selectedRowsWithFlags to use while the list is unchanged.
      shownRows_.emplace_back(index, &r);
      listPosition = position++;
    }
    if (r.listPosition() != listPosition) r.setListPosition(listPosition);
  }
  // The change count taken here lets later lookups tell whether the rows were modified since this
  // refresh.
  shownAtChange_ = Changes();
  shownKnown_ = true;
  listControl.setTopRow(top);
}

int CheatDatabase::rowAtListPosition(uint32_t position) {
  // Scans every row; the first one holding the position wins.
  if (position >= kNotShown) return kNoRow;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    if (row(i).listPosition() == position) return i;
  }
  return kNoRow;
}

void CheatDatabase::selectedRows(const platform::ListView& listControl, RowFlags kindMask, Selection& selection) {
  selection.Clear();
  for (const auto& [index, flags] : selectedRowsWithFlags(listControl)) {
    // Only rows whose flags include one of the kinds in kindMask are kept, in list-position order.
    if (flags & kindMask) selection.Append() = static_cast<uint32_t>(index);
  }
}

std::vector<std::pair<int, RowFlags>> CheatDatabase::selectedRowsWithFlags(const platform::ListView& listControl) {
  std::vector<int> positions = listControl.selectedRows();
  if (positions.empty()) return {};
  // Sorting and removing duplicates let the passes below use binary search and stop early.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  // Only positions a row can hold are looked for: 0 up to the one below "not shown".
  positions.erase(positions.begin(), std::lower_bound(positions.begin(), positions.end(), 0));
  positions.erase(std::lower_bound(positions.begin(), positions.end(), static_cast<int>(kNotShown)), positions.end());
  const std::lock_guard guard(mutex());
  if (shownKnown_ && shownAtChange_ == Changes()) {
    // The rows the last refresh showed, while they still hold their positions.
    std::vector<std::pair<int, RowFlags>> selected;
    bool held = true;
    for (int p : positions) {
      const auto at = static_cast<size_t>(p);
      if (at >= shownRows_.size()) break;  // positions are sorted: none further was shown
      // The cached row no longer holds this position, so the cache is dropped and the full pass
      // runs instead.
      if (shownRows_[at].second->listPosition() != at) {
        held = false;
        break;
      }
      selected.emplace_back(shownRows_[at].first, shownRows_[at].second->flags);
    }
    if (held) return selected;
  }
  // Otherwise one pass maps the selected positions to their rows (the first row, should two
  // claim one); it ends as soon as every selected position has its row, since later rows could
  // only claim one a second time.
  std::vector<std::pair<int, RowFlags>> rowOfSelected(positions.size(), {kNoRow, 0});
  size_t missing = positions.size();
  Reader rows(*this, 0);
  // Example: with positions {2, 5} selected, the walk stops as soon as the rows claiming 2 and 5
  // are found, without reading the rest.
  for (int i = 0; missing > 0; ++i) {
    const CheatRow* r = rows.Next();
    if (!r) break;
    // Each row carries its list position in the bits of its flags under kListPositionMask.
    const auto p = static_cast<int>(r->flags & kListPositionMask);
    if (p == static_cast<int>(kNotShown)) continue;
    const auto at = std::lower_bound(positions.begin(), positions.end(), p);
    if (at == positions.end() || *at != p) continue;
    auto& found = rowOfSelected[static_cast<size_t>(at - positions.begin())];
    // Only the first row that claims a position is kept.
    if (found.first != kNoRow) continue;
    found = {i, r->flags};
    --missing;
  }
  std::vector<std::pair<int, RowFlags>> selected;
  for (const auto& found : rowOfSelected) {
    // Positions no row claims are dropped, so the result may be shorter than the selection.
    if (found.first != kNoRow) selected.push_back(found);
  }
  return selected;
}

std::vector<std::string> CheatDatabase::describeRow(int index) {
  if (isKind(index, KindGame)) {
    const std::string name = row(index).text;
    const int end = endOfBlock(index, KindGame);
    int codes = 0;
    for (int i = index + 1; i < end; ++i) codes += row(i).is(KindCode) ? 1 : 0;
    // The first entry is empty; cheats are counted through cheatCount, and codes by counting code
    // rows up to the next game.
    return {"", name, "Cheats : " + std::to_string(cheatCount(index)), "Codes : " + std::to_string(codes)};
  }
  if (isKind(index, KindCheat)) {
    const std::string name = row(index).text;
    return {"", name, "Codes : " + std::to_string(codeCount(index))};
  }
  // Rows other than games and cheats yield an empty description.
  return {};
}

int CheatDatabase::cheatCount(int gameIndex) {
  // -1 marks a row that is not a game, which keeps it apart from a game with no cheats.
  if (!isKind(gameIndex, KindGame)) return -1;
  const int end = endOfBlock(gameIndex, KindGame);
  int cheats = 0;
  for (int i = gameIndex + 1; i < end; ++i) cheats += row(i).is(KindCheat) ? 1 : 0;
  return cheats;
}

int CheatDatabase::codeCount(int cheatIndex) {
  if (!isKind(cheatIndex, KindCheat)) return -1;
  // A cheat's codes run until the next cheat or game row.
  const int end = endOfBlock(cheatIndex, KindGame | KindCheat);
  int codes = 0;
  for (int i = cheatIndex + 1; i < end; ++i) codes += row(i).is(KindCode) ? 1 : 0;
  return codes;
}

int CheatDatabase::findGamePosition(std::string_view name, bool allowDuplicate, int skipIndex) {
  return findGamePositionFrom(sortKey(name), allowDuplicate, 0, skipIndex);
}

int CheatDatabase::findGamePositionFrom(std::string_view key, bool allowDuplicate, int from, int skipIndex) {
  const std::lock_guard guard(mutex());
  const int n = count();
  // Only game rows are compared, so the "<ADD NEW GAME>" row at the top is passed over, and a
  // list without it (one that never loaded) still finds its first game.
  for (int i = std::max(from, 0); i < n; ++i) {
    if (i == skipIndex) continue;
    const CheatRow& r = row(i);
    if (!r.is(KindGame)) continue;
    const int order = compareKeyWithName(key, r.text);
    // With duplicates refused, an equal key returns kNoRow, which activateRow reports as an
    // existing game.
    if (order == 0 && !allowDuplicate) return kNoRow;
    // The first game that sorts at or after the key is the insertion point; when there is none, n
    // places the new game at the end.
    if (order <= 0) return i;
  }
  return n;
}

int CheatDatabase::findGameByName(std::string_view name, int startIndex) {
  const std::string key = sortKey(name);
  const int n = count();
  for (int i = std::max(startIndex, 0); i < n; ++i) {
    const CheatRow& r = row(i);
    // Both names go through sortKey, so two different texts with the same key count as the same
    // game.
    if (r.is(KindGame) && sortKey(r.text) == key) return i;
  }
  return kNoRow;
}

void CheatDatabase::threeCodeTexts(int cheatIndex, std::vector<std::string>& texts) {
  texts.clear();
  const int end = endOfBlock(cheatIndex, KindGame | KindCheat);
  for (int i = cheatIndex + 1; i < end; ++i) {
    const CheatRow& r = row(i);
    if (!r.is(KindCode)) continue;
    texts.push_back(r.text);
    // Four texts are enough for a caller to see that the size is not three.
    if (texts.size() > 3) return;  // more than three: not a master code, no need to read on
  }
}

int CheatDatabase::findMasterCode(int gameIndex) {
  if (!isKind(gameIndex, KindGame)) return kNoRow;
  const int end = endOfBlock(gameIndex, KindGame);
  std::vector<std::string> texts;
  for (int i = gameIndex + 1; i < end; ++i) {
    if (!row(i).is(KindCheat)) continue;
    threeCodeTexts(i, texts);
    // The master code is the first cheat of the game with exactly three codes whose first code
    // text starts with '9'.
    if (texts.size() == 3 && !texts[0].empty() && texts[0][0] == '9') return i;
  }
  return kNoRow;
}

void CheatDatabase::gamesWithMasterCode(CheatDatabase& other, int cheatIndex, Selection& games) {
  games.Clear();
  if (!other.isKind(cheatIndex, KindCheat)) return;
  std::vector<std::string> wanted;
  other.threeCodeTexts(cheatIndex, wanted);
  // A cheat with any other number of codes cannot be matched, so no game is returned.
  if (wanted.size() != 3) return;
  // The walk goes by row kinds rather than by stepping over counted rows, so a cheat stored
  // without codes (which has no "<ADD NEW CODE>" row) does not end it early.
  std::vector<std::string> texts;
  int game = kNoRow;
  const int n = count();
  for (int i = 0; i < n; ++i) {
    const CheatRow& r = row(i);
    if (r.is(KindGame)) {
      game = i;
    } else if (r.is(KindCheat) && game != kNoRow) {
      threeCodeTexts(i, texts);
      // Codes are compared as exact texts in order; a game is appended once for each matching
      // cheat it holds.
      if (texts == wanted) games.Append() = static_cast<uint32_t>(game);
    }
  }
}

bool CheatDatabase::deleteRows(Selection& selection, bool confirm) {
  // Placeholder rows are never deleted (their blocks have no end of their own).
  std::vector<int> chosen;
  const uint32_t selected = selection.Count();
  for (uint32_t k = 0; k < selected; ++k) {
    const int index = static_cast<int>(selection.At(k));
    // Only rows of kRealKinds count, so an empty or placeholder-only selection deletes nothing and
    // asks nothing.
    if (isKind(index, kRealKinds)) chosen.push_back(index);
  }
  if (chosen.empty()) return false;
  if (confirm) {
    const MessageAnswer answer =
        chosen.size() == 1
            ? ui_.messageBox(withName("OK to delete '%s'?", row(chosen.front()).text), "Confirm", MessageIcon::None,
                             MessageButtons::OkCancel)
            : ui_.messageBox("OK to permenantly delete all selected items?", "Delete", MessageIcon::None,
                             MessageButtons::OkCancel);
    if (answer != MessageAnswer::Ok) return false;
  }
  const int n = count();
  for (int index : chosen) {
    // A game marks rows up to the next game, a cheat up to the next cheat or game, and a code up
    // to the next row of any of the three kinds.
    RowFlags stop = row(index).flags & (KindGame | KindCheat | KindCode);
    if (stop & (KindCheat | KindCode)) stop |= KindGame;
    if (stop & KindCode) stop |= KindCheat;
    row(index).flags |= Marked;
    for (int i = index + 1; i < n && !row(i).is(stop); ++i) row(i).flags |= Marked;
  }
  bool removed = false;
  // Removal runs from the end so that earlier indices stay valid; marking makes overlapping
  // choices, such as a game and one of its cheats, remove each row once.
  for (int i = n - 1; i >= 0; --i) {
    if (row(i).flags & Marked) {
      RemoveAt(static_cast<uint32_t>(i));
      removed = true;
    }
  }
  return removed;
}

bool CheatDatabase::deleteSelected(platform::ListView& listControl) {
  Selection selection;
  selectedRows(listControl, kRealKinds, selection);
  if (!deleteRows(selection, true)) return false;
  // The list is refreshed only when something was removed.
  refreshList(listControl);
  return true;
}

bool CheatDatabase::deleteRow(int index, bool confirm, platform::ListView& listControl) {
  if (!isKind(index, kRealKinds)) return false;
  Selection selection;
  selection.Append() = static_cast<uint32_t>(index);
  if (!deleteRows(selection, confirm)) return false;
  refreshList(listControl);
  return true;
}

bool CheatDatabase::editRow(int index) {
  if (isKind(index, KindGame)) {
    const platform::EditResult result = ui_.editGameName(row(index).text);
    if (result.cancelled) return false;
    // The text is set first, since both the sorted-place check and the move read the name from the
    // row.
    row(index).text = result.text;
    // skipIndex leaves the game itself out, so the block moves only when the first game sorting at
    // or after the new name is not this one.
    if (findGamePosition(result.text, true, index) != index) moveGameToSortedPlace(index);
    return true;
  }
  if (isKind(index, KindCheat)) {
    const platform::EditResult result = ui_.editCheatName(row(index).text);
    if (result.cancelled) return false;
    row(index).text = result.text;
    return true;
  }
  if (isKind(index, KindCode)) {
    const platform::EditResult result = ui_.editCode(row(index).text);
    // A cancelled or rejected code leaves the row unchanged.
    if (result.cancelled || !acceptCode(result.text, ui_)) return false;
    row(index).text = result.text;
    return true;
  }
  return false;
}

void CheatDatabase::moveGameToSortedPlace(int gameIndex) {
  if (!isKind(gameIndex, KindGame)) return;
  const int end = endOfBlock(gameIndex, KindGame);
  std::vector<CheatRow> moved;
  moved.reserve(static_cast<size_t>(end - gameIndex));
  // The block is copied out and removed from the bottom up, then reinserted at the place found in
  // the list without it, so the old rows cannot shift the computed position.
  for (int i = gameIndex; i < end; ++i) moved.push_back(row(i));
  for (int i = end - 1; i >= gameIndex; --i) RemoveAt(static_cast<uint32_t>(i));
  int position = findGamePosition(moved.front().text, true);
  for (const CheatRow& r : moved) insertRow(position++, r.flags, r.text);
}

bool CheatDatabase::activateRow(uint32_t listPosition, bool toCartridge, platform::ListView& listControl) {
  const int index = rowAtListPosition(listPosition);
  if (index == kNoRow) return false;
  const RowFlags flags = row(index).flags;

  if (flags & KindAddGame) {
    const platform::EditResult result = ui_.editGameName("");
    if (result.cancelled) return false;
    const int position = findGamePosition(result.text, false);
    // kNoRow here means that a game with the same key already exists.
    if (position == kNoRow) {
      ui_.messageBox(withName(kGameExistsMessage, result.text), "Duplicate game", MessageIcon::Stop,
                     MessageButtons::Ok);
      return false;
    }
    // The new game starts expanded, with its "<ADD NEW CHEAT>" row right after it, so the
    // placeholder shows at once.
    insertRow(position, KindGame | Expanded | kNotShown, result.text);
    insertRow(position + 1, KindAddCheat | kNotShown, kAddNewCheatText);
    refreshList(listControl);
    // ensureVisible uses the position that refreshList has just given the new row.
    listControl.ensureVisible(static_cast<int>(row(position).listPosition()));
    return true;
  }

  if (flags & KindAddCheat) {
    const int game = gameAbove(index);
    if (game == kNoRow) return false;
    // The limit is checked only for the cartridge list.
    if (toCartridge && cheatCount(game) >= kCartridgeCountLimit) {
      ui_.messageBox(kCannotAddCheatsMessage, "Too many cheats", MessageIcon::Stop, MessageButtons::Ok);
      return false;
    }
    const platform::EditResult result = ui_.editCheatName("");
    if (result.cancelled) return false;
    // New cheats come first in the game, after its master code.
    int position = index + 1;
    const int master = findMasterCode(game);
    if (master != kNoRow) {
      position = master + 1;
      while (isKind(position, KindCode | KindAddCode)) ++position;
    }
    insertRow(position, KindCheat | Expanded | kNotShown, result.text);
    // Every new cheat gets its "<ADD NEW CODE>" row, unlike a loaded cheat without codes.
    insertRow(position + 1, KindAddCode | kNotShown, kAddNewCodeText);
    refreshList(listControl);
    return true;
  }

  if (flags & KindAddCode) {
    // Walks up past codes and placeholders to the owning row; reaching a game first means the
    // placeholder belongs to no cheat.
    int cheat = index - 1;
    while (cheat >= 0 && !row(cheat).is(KindCheat | KindGame)) --cheat;
    if (!isKind(cheat, KindCheat)) return false;
    if (toCartridge && codeCount(cheat) >= kCartridgeCountLimit) {
      ui_.messageBox(kCannotAddCodesMessage, "Too many codes", MessageIcon::Stop, MessageButtons::Ok);
      return false;
    }
    const platform::EditResult result = ui_.editCode("");
    if (result.cancelled || !acceptCode(result.text, ui_)) return false;
    // The code goes directly after the placeholder, so the newest code comes first.
    insertRow(index + 1, KindCode | kNotShown, result.text);
    refreshList(listControl);
    return true;
  }

  if (flags & (KindGame | KindCheat)) {
    // Toggling changes only what is shown, and the method still returns false.
    row(index).flags ^= Expanded;
    refreshList(listControl);
  }
  return false;
}

}  // namespace tovrik::cheats
