#pragma once
// What the keys that open and close do to a pane's selected row. Enter and Right open a closed
// game, cheat or save group (Enter on an "<ADD NEW ...>" row adds through it, as a double click
// does); Left closes an open one, or the one the selected row lies in. The row keeps the
// selection afterwards, so that the keys can go on from it.

#include "cheats/cheat_database.h"
#include "platform/list_view.h"
#include "saves/save_library.h"

namespace tovrik::window {

// True when a row was added (the list changed).
bool openSelectedRow(cheats::CheatDatabase& database, platform::ListView& pane, bool toCartridge, bool enter);
void closeSelectedRow(cheats::CheatDatabase& database, platform::ListView& pane);

void openSelectedGroup(saves::SaveLibrary& library, platform::ListView& pane);
void closeSelectedGroup(saves::SaveLibrary& library, platform::ListView& pane);

}  // namespace tovrik::window
