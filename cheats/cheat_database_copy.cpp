// The copy operations of CheatDatabase: whole games, single cheats, and cheats merged into the
// game that holds their game's master code.

#include <mutex>

#include "cheats/cheat_database.h"
#include "platform/list_view.h"
#include "platform/ui.h"

namespace tovrik::cheats {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

bool CheatDatabase::copySelection(bool connected, CheatDatabase& source, const platform::ListView& sourceControl,
                                  CheatDatabase& destination, platform::ListView& destinationControl,
                                  CopyRules rules) {
  if (!connected) return false;
  if (&source == &destination) return false;  // a list copied into itself would chase its own rows
  bool copied = false;
  // The selected rows are mapped once and split by kind, each part in display order.
  Selection games, cheats;
  bool codes = false;
  for (const auto& [index, flags] : source.selectedRowsWithFlags(sourceControl)) {
    if (flags & KindGame) {
      games.Append() = static_cast<uint32_t>(index);
    } else if (flags & KindCheat) {
      cheats.Append() = static_cast<uint32_t>(index);
    } else if (flags & KindCode) {
      codes = true;
    }
  }
  if (destination.copyGames(games, source, GameCopy::Whole, rules, &destinationControl)) copied = true;
  if (destination.copyCheats(cheats, source, rules)) copied = true;
  if (codes) {
    destination.ui_.messageBox(
        "Copying individual codes is unsupported.\nPlease select only games and cheats for transfer.", "Unsupported",
        MessageIcon::None, MessageButtons::Ok);
  }
  if (copied) destination.refreshList(destinationControl);
  return copied;
}

int CheatDatabase::maxCodeCountOfGame(int gameIndex, int& cheatIndex) {
  cheatIndex = kNoRow;
  int most = 0;
  const int end = endOfBlock(gameIndex, KindGame);
  for (int i = gameIndex + 1; i < end; ++i) {
    if (!row(i).is(KindCheat)) continue;
    const int codes = codeCount(i);
    if (codes > most) {
      most = codes;
      cheatIndex = i;
    }
  }
  return most;
}

bool CheatDatabase::copyGames(Selection& selection, CheatDatabase& source, GameCopy what, CopyRules rules,
                              platform::ListView* display) {
  const bool wholeGame = what == GameCopy::Whole;
  bool inserted = false;
  // Every game row before the last inserted game has a smaller key than it, so a name whose key
  // is not smaller need not be compared with them: copies from a sorted list go on from the
  // last insertion instead of from the top, and find the same places.
  std::string lastKey;
  int lastPosition = kNoRow;
  int lastEnd = kNoRow;  // the row after the last inserted game's rows, none of them a game
  const uint32_t selected = selection.Count();
  for (uint32_t k = 0; k < selected; ++k) {
    const int s = static_cast<int>(selection.At(k));
    if (!source.isKind(s, KindGame)) continue;
    const std::string name = source.row(s).text;
    std::string key = sortKey(name);
    if (wholeGame && rules.cartridgeLimits) {
      if (source.cheatCount(s) > kCartridgeCountLimit) {
        ui_.messageBox(withName("Sorry!, The game %s has too many cheats to copy to GBA\nPlease select only the "
                                "cheats that you would like to use\nthen select copy to GBA",
                                name),
                       "Too many cheats", MessageIcon::None, MessageButtons::Ok);
        continue;
      }
      int cheat = kNoRow;
      if (source.maxCodeCountOfGame(s, cheat) > kCartridgeCountLimit) {
        ui_.messageBox(withName("Sorry!, The game %s has a cheat with too many codes to copy to GBA\nPlease select "
                                "only the cheats that you would like to use\nthen select copy to GBA",
                                name),
                       "Too many codes", MessageIcon::None, MessageButtons::Ok);
        continue;
      }
    }
    int position = kNoRow;
    const int order = lastPosition == kNoRow ? 1 : compareSortKeys(lastKey, key);
    if (order > 0) {
      position = findGamePositionFrom(key, false, 0);
    } else if (order < 0) {
      position = findGamePositionFrom(key, false, lastEnd);
    }  // else the last inserted game is a namesake: kNoRow, as the whole walk would find
    if (position == kNoRow) {
      if (!wholeGame) continue;
      if (ui_.messageBox(withName("Game '%s'\n already exists. OK to Replace?", name), "Duplicate game",
                         MessageIcon::None, MessageButtons::OkCancel) != MessageAnswer::Ok) {
        continue;
      }
      const int existing = findGamePosition(name, true);
      if (isKind(existing, KindGame)) {
        const int end = endOfBlock(existing, KindGame);
        for (int i = end - 1; i >= existing; --i) RemoveAt(static_cast<uint32_t>(i));
      }
      if (display) refreshList(*display);
      position = findGamePositionFrom(key, true, 0);
    }
    lastPosition = position;
    lastKey = std::move(key);
    {
      // The source's rows are read in place and the game's rows inserted as one run; both locks
      // are held across them (taken together, so two copies in opposite directions cannot
      // deadlock).
      const std::scoped_lock guard(mutex(), source.mutex());
      Reader from(source, static_cast<uint32_t>(s));
      Inserter into(*this, static_cast<uint32_t>(position));
      const auto put = [&](const CheatRow& row) {
        into.Next() = row;
        ++position;
      };
      const auto putPlaceholder = [&](RowFlags kind, std::string_view text) {
        CheatRow& added = into.Next();
        added.flags = kind | kNotShown;
        added.text.assign(text);
        ++position;
      };
      put(*from.Next());
      if (wholeGame) {
        if (rules.addPlaceholders) putPlaceholder(KindAddCheat, kAddNewCheatText);
        while (const CheatRow* copied = from.Next()) {
          if (copied->is(KindGame)) break;
          put(*copied);
          if (rules.addPlaceholders && copied->is(KindCheat)) putPlaceholder(KindAddCode, kAddNewCodeText);
        }
      } else {
        putPlaceholder(KindAddCheat, kAddNewCheatText);
      }
    }
    lastEnd = position;
    inserted = true;
  }
  return inserted;
}

bool CheatDatabase::copyCheat(CheatDatabase& source, int cheatIndex, int gameIndex, CheatPlace place,
                              CopyRules rules) {
  if (!source.isKind(cheatIndex, KindCheat) || !isKind(gameIndex, KindGame)) return false;
  if (rules.cartridgeLimits && cheatCount(gameIndex) >= kCartridgeCountLimit) {
    ui_.messageBox("This game has too many cheats, please delete some unwanted cheats and try again.", "Sorry",
                   MessageIcon::Stop, MessageButtons::Ok);
    return false;
  }
  if (rules.cartridgeLimits && source.codeCount(cheatIndex) > kCartridgeCountLimit) {
    ui_.messageBox("This cheat has too many codes, please delete some unwanted codes and try again.", "Sorry",
                   MessageIcon::Stop, MessageButtons::Ok);
    return false;
  }
  // The top of a game is after its row and its "<ADD NEW CHEAT>" row; the end is the next game.
  int position = gameIndex + 1;
  if (isKind(position, KindAddCheat)) ++position;
  if (place == CheatPlace::End) position = nextRowOfKind(position, KindGame);
  const CheatRow cheatRow = source.row(cheatIndex);
  insertRow(position++, cheatRow.flags, cheatRow.text);
  if (rules.addPlaceholders) insertRow(position++, KindAddCode | kNotShown, kAddNewCodeText);
  const int sourceRows = source.count();
  for (int r = cheatIndex + 1; r < sourceRows && !source.row(r).is(KindGame | KindCheat); ++r) {
    const CheatRow copied = source.row(r);
    insertRow(position++, copied.flags, copied.text);
  }
  return true;
}

bool CheatDatabase::copyCheats(Selection& selection, CheatDatabase& source, CopyRules rules) {
  bool copied = false;
  const uint32_t selected = selection.Count();
  uint32_t cursor = 0;
  while (cursor < selected) {
    const int picked = static_cast<int>(selection.At(cursor++));
    if (!source.isKind(picked, KindCheat)) continue;
    const int game = source.gameAbove(picked);
    if (game == kNoRow) continue;
    const int next = source.nextRowOfKind(game + 1, KindGame);
    const int master = source.findMasterCode(game);
    const std::string name = source.row(game).text;

    int target = kNoRow;
    if (master != kNoRow) {
      Selection holders;
      gamesWithMasterCode(source, master, holders);
      if (holders.Count() == 0) {
        target = findGameByName(name, 0);
        if (target != kNoRow) {
          if (!copyCheat(source, master, target, CheatPlace::Top, rules)) return copied;
          copied = true;
        }
      } else if (holders.Count() == 1) {
        target = static_cast<int>(holders.At(0));
      } else {
        ui_.messageBox("There are multiple games with the same mastercode", "Error", MessageIcon::Stop,
                       MessageButtons::Ok);
        return copied;
      }
    }
    if (target == kNoRow) {
      Selection one;
      one.Append() = static_cast<uint32_t>(game);
      if (copyGames(one, source, GameCopy::RowOnly, rules)) copied = true;
      target = findGameByName(name, 0);
      if (target == kNoRow) continue;
      if (master != kNoRow) {
        if (!copyCheat(source, master, target, CheatPlace::Top, rules)) return copied;
        copied = true;
      }
    }
    // The master code sits once at the top of the target; it is never copied a second time.
    if (picked != master) {
      if (!copyCheat(source, picked, target, CheatPlace::End, rules)) return copied;
      copied = true;
    }
    row(target).flags |= Expanded;
    while (cursor < selected && static_cast<int>(selection.At(cursor)) < next) {
      const int more = static_cast<int>(selection.At(cursor++));
      if (more == master || !source.isKind(more, KindCheat)) continue;
      if (!copyCheat(source, more, target, CheatPlace::End, rules)) return copied;
      copied = true;
    }
  }
  return copied;
}

}  // namespace tovrik::cheats
