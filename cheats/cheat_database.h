#pragma once
// CheatDatabase: a cheat list as data, one ordered sequence of CheatRows (cheats/cheat_row.h)
// whose kinds and order stand for the tree of games, cheats and codes. The program keeps three:
// the cartridge list and the PC list (both with placeholder rows through which the user adds
// entries) and the web list (none). This class converts them to and from image records, fills
// the displayed list, and holds every operation on them: counting, finding, the master code of a
// game, copying games and cheats between lists (merging cheats by master code), deleting,
// editing and adding through placeholder rows.
//
// Messages and questions go through the Ui it was made with; the displayed list is a ListView
// handed to each call that shows something. An operation that returns true changed the list;
// on the cartridge list the caller then sets the cartridge's modified mark.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/locked_list.h"
#include "cheats/cheat_image.h"
#include "cheats/cheat_row.h"

namespace tovrik::platform {
class ListView;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::cheats {

// Row indices in the order the list's operations take them.
using Selection = app::LockedList<uint32_t>;

inline constexpr int kNoRow = -1;

// The cartridge copy stores counts in one byte: no game of it may hold more cheats, and no cheat
// more codes, than this.
inline constexpr int kCartridgeCountLimit = 255;

// Style bytes of the displayed rows: image index in the high nibble, indent in the low nibble.
inline constexpr uint8_t kStyleAddGame = 0xB0;
inline constexpr uint8_t kStyleGame = 0x70;
inline constexpr uint8_t kStyleAddCheat = 0xB1;
inline constexpr uint8_t kStyleCheat = 0x31;
inline constexpr uint8_t kStyleAddCode = 0xB2;
inline constexpr uint8_t kStyleCode = 0x22;

// What a copy between two lists must keep to.
struct CopyRules {
  // The source has no placeholder rows (the web list), so the copy adds them.
  bool addPlaceholders = false;
  // The destination is the cartridge list, whose 255-cheat and 255-code limits apply.
  bool cartridgeLimits = false;
};

enum class GameCopy { Whole, RowOnly };
enum class CheatPlace { Top, End };

// A message pattern with its "%s" replaced by a name.
std::string withName(std::string_view pattern, std::string_view name);

class CheatDatabase : public app::LockedList<CheatRow> {
 public:
  explicit CheatDatabase(platform::Ui& ui) : ui_(ui) {}

  // The body of the image this list was last loaded from or saved to (empty when none).
  std::vector<uint8_t> currentImage;

  // Conversion to and from the records of CheatImage.
  // Clears the list and fills it in the records' order: every game and cheat collapsed, with
  // "<ADD NEW GAME>", "<ADD NEW CHEAT>" and "<ADD NEW CODE>" rows when withPlaceholders (a
  // cheat without codes gets no "<ADD NEW CODE>" row).
  void loadRecords(const std::vector<CheatImageGame>& games, bool withPlaceholders);
  // loadRecords(CheatImage::parse(body, width), withPlaceholders), without building the records
  // first. True when the body reads to its exact end; otherwise false with the reason in
  // `error`, the list holding the whole games before the fault.
  bool loadBody(std::span<const uint8_t> body, CountWidth width, bool withPlaceholders, std::string* error = nullptr);
  std::vector<CheatImageGame> toRecords();

  // Display.
  // Rebuilds the displayed list from the rows, rewriting every row's list position, and scrolls
  // back to the top row it showed before.
  void refreshList(platform::ListView& listControl);
  int rowAtListPosition(uint32_t position);
  // The rows of the selected displayed items, in display order, kept when their flags have a
  // bit of kindMask.
  void selectedRows(const platform::ListView& listControl, RowFlags kindMask, Selection& selection);
  // The statistics panel's lines for one row (none for anything but a game or a cheat).
  std::vector<std::string> describeRow(int index);

  // Queries.
  int cheatCount(int gameIndex);  // -1 when the row is not a game
  int codeCount(int cheatIndex);  // -1 when the row is not a cheat
  // Where a game of that name belongs: before the first game (other than skipIndex) whose sort
  // key is not less than the name's; the row count when there is none; -1 when a game with the
  // same key exists and !allowDuplicate.
  int findGamePosition(std::string_view name, bool allowDuplicate, int skipIndex = kNoRow);
  int findGameByName(std::string_view name, int startIndex = 0);
  // The game's first cheat with exactly three codes whose first code begins with '9'.
  int findMasterCode(int gameIndex);
  // This list's games holding a copy (the same three code texts) of the master-code cheat
  // `cheatIndex` of `other`, once per matching cheat.
  void gamesWithMasterCode(CheatDatabase& other, int cheatIndex, Selection& games);

  // Edits.
  // Copies the games and cheats selected in `source` into `destination`; false and nothing done
  // when no cartridge is connected. Selected codes are not copied: they are refused with a
  // message.
  static bool copySelection(bool connected, CheatDatabase& source, const platform::ListView& sourceControl,
                            CheatDatabase& destination, platform::ListView& destinationControl, CopyRules rules);
  // The selected games of `source` into their sorted places (GameCopy::Whole: with all their
  // rows, replacing a namesake after a question; GameCopy::RowOnly: the game row and
  // "<ADD NEW CHEAT>" only, skipped when a namesake exists). `display`, when given, is refreshed
  // after a replacement.
  bool copyGames(Selection& selection, CheatDatabase& source, GameCopy what, CopyRules rules,
                 platform::ListView* display = nullptr);
  // One cheat of `source` with its codes into game `gameIndex`, first or last.
  bool copyCheat(CheatDatabase& source, int cheatIndex, int gameIndex, CheatPlace place, CopyRules rules);
  // The selected cheats, each merged into the game holding its game's master code, else into
  // the game of the same name, else into a new game. True when anything was copied, also when
  // a refusal stopped the rest.
  bool copyCheats(Selection& selection, CheatDatabase& source, CopyRules rules);

  // Removes the selected real rows with the rows they own, after asking when confirm.
  bool deleteRows(Selection& selection, bool confirm);
  bool deleteSelected(platform::ListView& listControl);
  bool deleteRow(int index, bool confirm, platform::ListView& listControl);

  // Opens the row's edit dialog; on OK the row takes the new text (a renamed game moves to its
  // sorted place). True when the row was edited.
  bool editRow(int index);
  void moveGameToSortedPlace(int gameIndex);

  // A double click on a displayed item: adds through a placeholder row, or toggles a game or
  // cheat open or closed. True when a row was added.
  bool activateRow(uint32_t listPosition, bool toCartridge, platform::ListView& listControl);

 private:
  CheatRow& row(int index) { return At(static_cast<uint32_t>(index)); }
  // The selected displayed rows, in display order, with their flags.
  std::vector<std::pair<int, RowFlags>> selectedRowsWithFlags(const platform::ListView& listControl);
  // findGamePosition for a sort key, comparing only the game rows from `from` on: the caller
  // knows every game before it to have a smaller key.
  int findGamePositionFrom(std::string_view key, bool allowDuplicate, int from, int skipIndex = kNoRow);
  int count() { return static_cast<int>(Count()); }
  bool isKind(int index, RowFlags kinds);
  int gameAbove(int index);
  int nextRowOfKind(int from, RowFlags kinds);
  int endOfBlock(int index, RowFlags stopKinds);
  CheatRow& insertRow(int index, RowFlags flags, std::string_view text);
  void threeCodeTexts(int cheatIndex, std::vector<std::string>& texts);
  int maxCodeCountOfGame(int gameIndex, int& cheatIndex);

  platform::Ui& ui_;
  // The rows the last refresh showed, by list position (index and element), and the list's
  // Changes() then. While no node has been made or removed since, a row that still holds its
  // position is the row shown there, found without walking the list.
  std::vector<std::pair<int, CheatRow*>> shownRows_;
  uint64_t shownAtChange_ = 0;
  bool shownKnown_ = false;
};

}  // namespace tovrik::cheats
