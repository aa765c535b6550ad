/*
 * Plans adding the games of cheat files to a destination list, then performs it. The constructor
 * loads the files' games into a private source list without placeholder rows and picks, for each
 * game, the destination game it would merge into. It keeps only the cheats that game does not
 * already hold identically, as source row indices. apply copies each game's planned rows through
 * copyCheats in order and measures what was actually added.
 */
#include "cheats/cheat_addition.h"

#include <algorithm>

namespace tovrik::cheats {

namespace {

// Two cheats are the same when the name and every code text agree, in order.
struct CheatText {
  std::string name;
  std::vector<std::string> codes;
  bool operator==(const CheatText&) const = default;
};

// The cheats of the game at `gameRow`, each with its row index.
std::vector<std::pair<int, CheatText>> cheatsOf(CheatDatabase& list, int gameRow) {
  std::vector<std::pair<int, CheatText>> cheats;
  const int n = static_cast<int>(list.Count());
  // The game's block runs up to the next game row; a code row before any cheat in the block has no
  // cheat to join and is dropped.
  for (int i = gameRow + 1; i < n; ++i) {
    const CheatRow& row = list.At(static_cast<uint32_t>(i));
    if (row.is(KindGame)) break;
    if (row.is(KindCheat)) cheats.push_back({i, {row.text, {}}});
    if (row.is(KindCode) && !cheats.empty()) cheats.back().second.codes.push_back(row.text);
  }
  return cheats;
}

// The game of `destination` that copyCheats merges the source game into, if one exists now;
// `byMasterCode` when it holds the game's master code, which is then never copied again.
int mergeTarget(CheatDatabase& destination, CheatDatabase& source, int gameRow, bool& byMasterCode) {
  byMasterCode = false;
  const int master = source.findMasterCode(gameRow);
  if (master != kNoRow) {
    Selection holders;
    destination.gamesWithMasterCode(source, master, holders);
    // With exactly one holder, the merge goes there and the master cheat is skipped in planning;
    // two or more holders give no target, and no name lookup follows.
    byMasterCode = holders.Count() == 1;
    if (holders.Count() == 1) return static_cast<int>(holders.At(0));
    if (holders.Count() > 1) return kNoRow;  // copyCheats refuses those; nothing is left out
  }
  // Without a master code, or with one no destination game holds, the game is matched by name,
  // searching from the top of the list.
  return destination.findGameByName(source.At(static_cast<uint32_t>(gameRow)).text, 0);
}

int totalCheats(CheatDatabase& list) {
  int cheats = 0;
  for (uint32_t i = 0; i < list.Count(); ++i) cheats += list.At(i).is(KindCheat) ? 1 : 0;
  return cheats;
}

}  // namespace

CheatAddition::CheatAddition(CheatDatabase& destination, const std::vector<CheatImageGame>& games,
                             platform::Ui& ui)
    : destination_(destination), source_(ui) {
  source_.loadRecords(games, false);
  const int n = static_cast<int>(source_.Count());
  for (int g = 0; g < n; ++g) {
    if (!source_.At(static_cast<uint32_t>(g)).is(KindGame)) continue;
    Plan plan;
    plan.gameRow = g;
    bool byMasterCode = false;
    const int target = mergeTarget(destination_, source_, g, byMasterCode);
    // The source's master cheat is excluded only when merging by master code, since the target
    // then already holds it.
    const int master = byMasterCode ? source_.findMasterCode(g) : kNoRow;
    // With no target there is nothing to compare against, so every cheat of the game is planned.
    const auto held = target == kNoRow ? std::vector<std::pair<int, CheatText>>{} : cheatsOf(destination_, target);
    for (const auto& [row, cheat] : cheatsOf(source_, g)) {
      const bool present =
          std::any_of(held.begin(), held.end(), [&](const auto& other) { return other.second == cheat; });
      if (!present && row != master) plan.cheatRows.push_back(static_cast<uint32_t>(row));
    }
    plans_.push_back(std::move(plan));
  }
}

int CheatAddition::gamesToAdd() const {
  return static_cast<int>(std::count_if(plans_.begin(), plans_.end(), [](const Plan& p) { return !p.cheatRows.empty(); }));
}

int CheatAddition::cheatsToAdd() const {
  size_t cheats = 0;
  for (const Plan& plan : plans_) cheats += plan.cheatRows.size();
  return static_cast<int>(cheats);
}

std::vector<AddedGame> CheatAddition::apply(CopyRules rules) {
  std::vector<AddedGame> added;
  bool stopped = false;
  for (const Plan& plan : plans_) {
    AddedGame game{source_.At(static_cast<uint32_t>(plan.gameRow)).text, 0};
    if (!stopped && !plan.cheatRows.empty()) {
      Selection selection;
      for (uint32_t row : plan.cheatRows) selection.Append() = row;
      const int before = totalCheats(destination_);
      destination_.copyCheats(selection, source_, rules);
      game.cheats = totalCheats(destination_) - before;
      // copyCheats returns no result, so the count difference decides: fewer cheats than planned
      // means the destination refused, and every later game is reported with 0.
      stopped = game.cheats < static_cast<int>(plan.cheatRows.size());
    }
    added.push_back(std::move(game));
  }
  return added;
}

}  // namespace tovrik::cheats
