#pragma once
// Adding the games of cheat files to a cheat list (the PC list, or the cartridge list when files
// are dropped on it) as copying cheats does it: each game's cheats go into the game holding its
// master code, else into the game of the same name, else into a new game. Cheats the target
// game already holds identically (the same name and the same codes) are left out, so adding the
// same files a second time changes nothing.

#include <cstdint>
#include <string>
#include <vector>

#include "cheats/cheat_database.h"

namespace tovrik::cheats {

struct AddedGame {
  std::string name;  // Windows-1252, as the game's file gave it
  int cheats = 0;    // how many of its cheats were added
};

class CheatAddition {
 public:
  // Plans adding `games` to `destination`, as the list stands now.
  CheatAddition(CheatDatabase& destination, const std::vector<CheatImageGame>& games, platform::Ui& ui);

  // What the question before adding names: the games that get at least one cheat, and the
  // cheats added in all.
  int gamesToAdd() const;
  int cheatsToAdd() const;

  // Adds the planned cheats. Per game of the files, in their order, how many were added; a
  // refusal at a limit of the destination (255 cheats a game on the cartridge) stops the rest,
  // and what was added stays.
  std::vector<AddedGame> apply(CopyRules rules);

 private:
  CheatDatabase& destination_;
  CheatDatabase source_;  // the files' games, without placeholder rows
  // Per game of the source: its row and the rows of its cheats to add.
  struct Plan {
    int gameRow = kNoRow;
    std::vector<uint32_t> cheatRows;
  };
  std::vector<Plan> plans_;
};

}  // namespace tovrik::cheats
