/*
 * Owns the three cheat databases and the files object built over the PC and web ones. It hands out
 * a pane's database and fills a statistics list from that pane's one selected row.
 */
#include "window/cheat_panes.h"

#include "platform/list_view.h"

namespace tovrik::window {

// files_ is declared after the three databases, so pc_ and web_ are built before files_ is given
// them.
CheatPanes::CheatPanes(const std::filesystem::path& dataRoot, platform::Ui& ui, platform::ListView& pcPane)
    : pc_(ui), cartridge_(ui), web_(ui), files_(dataRoot, ui, pc_, pcPane, web_) {}

cheats::CheatDatabase& CheatPanes::of(Pane pane) {
  switch (pane) {
    case Pane::Pc:
      return pc_;
    case Pane::Cartridge:
      return cartridge_;
    case Pane::Web:
      break;
  }
  return web_;
}

void CheatPanes::describeSelection(Pane pane, platform::ListView& paneList, platform::ListView& statistics) {
  cheats::CheatDatabase& database = of(pane);
  const std::vector<int> selected = paneList.selectedRows();
  if (selected.size() != 1) return;
  const int index = database.rowAtListPosition(static_cast<uint32_t>(selected.front()));
  // A selected position that maps to no row leaves the statistics as they were.
  if (index < 0) return;
  statistics.clear();
  for (const std::string& line : database.describeRow(index)) statistics.append(line, 0);
}

}  // namespace tovrik::window
