/*
 * Decides which panes take dropped files and carries out the add. addCheatFiles reads and merges
 * every file, asks once through the Ui, applies the addition and reports with the sentence
 * builders. A read error, nothing new to add, or a declined question returns false.
 */
#include "window/cheat_file_drop.h"

#include "cheats/cheat_addition.h"
#include "cheats/cheat_file_formats.h"
#include "platform/ui.h"

namespace tovrik::window {

namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// Only exactly 1 takes the singular: counted(0, "game", "games") gives "0 games".
std::string counted(int n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

std::string cheatsOfGames(int cheats, int games) {
  return counted(cheats, "cheat", "cheats") + " of " + counted(games, "game", "games");
}

}  // namespace

bool areCheatFiles(const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return false;
  for (const std::filesystem::path& file : files) {
    if (cheats::cheatFileFormatOf(file) == cheats::CheatFileFormat::None) return false;
  }
  return true;
}

bool paneTakesFiles(Pane pane, View view, const std::vector<std::filesystem::path>& files) {
  if (files.empty()) return false;
  if (pane == Pane::Cartridge) return true;
  return pane == Pane::Pc && view == View::Cheat && areCheatFiles(files);
}

std::string addCheatsQuestion(int cheats, int games, std::string_view destination) {
  return "Add " + cheatsOfGames(cheats, games) + " to " + std::string(destination) + "?";
}

std::string addedCheatsMessage(int cheats, int games, std::string_view destination) {
  return "Added " + cheatsOfGames(cheats, games) + " to " + std::string(destination) + ".";
}

bool addCheatFiles(const std::vector<std::filesystem::path>& files, cheats::CheatDatabase& list,
                   cheats::CopyRules rules, std::string_view destination, platform::Ui& ui,
                   const std::function<void(std::string_view)>& printLine,
                   const std::function<void(std::string_view)>& announce) {
  std::vector<cheats::CheatImageGame> games;
  cheats::CheatFileNotes notes;
  for (const std::filesystem::path& file : files) {
    cheats::CheatImageGame game;
    std::string error;
    // One unreadable file ends the drop at its error box before any addition is built, so none of
    // the files are added.
    if (!cheats::readCheatFile(file, {}, game, notes, error)) {
      ui.messageBox(error, "Error", MessageIcon::Stop, MessageButtons::Ok);
      return false;
    }
    cheats::mergeGame(games, std::move(game));
  }
  // Notes are printed only after every file has been read, and only when printLine is set.
  if (printLine) {
    for (const std::string& line : notes.lines) printLine(line);
  }
  cheats::CheatAddition addition(list, games, ui);
  if (addition.cheatsToAdd() == 0) {
    ui.messageBox("These files hold no cheat that " + std::string(destination) + " does not hold already.",
                  kAddCheatsCaption, MessageIcon::Information, MessageButtons::Ok);
    return false;
  }
  if (ui.messageBox(addCheatsQuestion(addition.cheatsToAdd(), addition.gamesToAdd(), destination), kAddCheatsCaption,
                    MessageIcon::Question, MessageButtons::OkCancel) != MessageAnswer::Ok) {
    return false;
  }
  int addedCheats = 0, addedGames = 0;
  // A game counts only when at least one of its cheats was added: games adding 3 and 0 cheats give
  // "Added 3 cheats of 1 game".
  for (const cheats::AddedGame& game : addition.apply(rules)) {
    addedCheats += game.cheats;
    addedGames += game.cheats > 0 ? 1 : 0;
  }
  if (addedCheats > 0) {
    const std::string added = addedCheatsMessage(addedCheats, addedGames, destination);
    if (announce) {
      announce(added);
    } else {
      ui.messageBox(added, kAddCheatsCaption, MessageIcon::Information, MessageButtons::Ok);
    }
  }
  return addedCheats > 0;
}

}  // namespace tovrik::window
