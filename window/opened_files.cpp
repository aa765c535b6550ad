/*
 * Sorts the files handed to the running program into saves, cheat files and multiboot games, then
 * applies them. kindOfOpenedFile picks each file's kind, and openFiles groups the paths by kind
 * and defers the work through whenIdle. Inside that task, saves go to the library and cheat files
 * are merged into the PC database through addCheatFilesToPcDatabase, between try_enter_busy and
 * leave_busy. After leave_busy, the games are handed on as a drop on the cartridge pane.
 */
#include "window/opened_files.h"

#include <algorithm>
#include <fstream>

#include "app/atomic_file.h"
#include "cheats/cheat_database.h"
#include "cheats/cheat_files.h"
#include "cheats/cheat_image.h"
#include "platform/ui.h"
#include "saves/save_file.h"
#include "window/cheat_file_drop.h"
#include "window/main_window_logic.h"

namespace tovrik::window {
namespace {

// The cheat database's own file name ending; the emulators' cheat files are known by their content.
constexpr std::string_view kCheatDatabaseExtension = ".fcd";

// Only ASCII A to Z are folded to lower case, so ".QBK" matches ".qbk" while other bytes must
// match exactly. A text shorter than `end` never matches.
bool endsWithIgnoringCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() &&
         std::equal(end.begin(), end.end(), text.end() - static_cast<std::ptrdiff_t>(end.size()), [](char a, char b) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(a) == lower(b);
         });
}

// True only when all kMagic.size() bytes were read and equal kMagic. A missing or shorter file
// leaves the stream failed and gives false.
bool beginsWithSaveMagic(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string head(saves::kMagic.size(), '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  return in && head == saves::kMagic;
}

// The games of one cheat image file, without placeholder rows.
bool loadCheatImage(const std::filesystem::path& file, cheats::CheatDatabase& into) {
  // Each step must succeed in order: a read bounded by kBufferLimit, a non-empty image, verify,
  // unpack into body, then loadBody with two-byte counts. The first failure gives false.
  std::vector<uint8_t> image;
  std::vector<uint8_t> body;
  return app::readWholeFile(file, image, nullptr, cheats::CheatImage::kBufferLimit) && !image.empty() &&
         cheats::CheatImage::verify(image) && cheats::CheatImage::unpack(image, body) &&
         into.loadBody(body, cheats::CountWidth::TwoBytes, false);
}

}  // namespace

OpenedFileKind kindOfOpenedFile(const std::filesystem::path& file) {
  std::error_code ec;
  const std::string name = file.filename().string();
  // A save-file ending decides Save without opening the file. Otherwise only a regular file is
  // read for the magic, and the error_code keeps is_regular_file from throwing on a missing path.
  if (endsWithIgnoringCase(name, saves::kSaveExtension) ||
      (std::filesystem::is_regular_file(file, ec) && beginsWithSaveMagic(file))) {
    return OpenedFileKind::Save;
  }
  // Anything that is neither a save nor a cheat file falls through to Multiboot and goes to the
  // console.
  if (endsWithIgnoringCase(name, kCheatDatabaseExtension) || areCheatFiles({file})) return OpenedFileKind::Cheats;
  return OpenedFileKind::Multiboot;
}

bool addCheatFilesToPcDatabase(cheats::CheatDatabase& pc, const std::vector<std::filesystem::path>& files,
                               platform::Ui& ui, std::vector<std::string>& refused,
                               const std::function<void(std::string_view)>& printLine) {
  bool added = false;
  std::vector<std::filesystem::path> emulatorFiles;
  // Emulator cheat files are collected for one batch call after the loop. An image that does not
  // load is named in `refused`, and a loaded image has its cheats copied.
  for (const auto& file : files) {
    if (areCheatFiles({file})) {
      emulatorFiles.push_back(file);
      continue;
    }
    cheats::CheatDatabase source(ui);
    if (!loadCheatImage(file, source)) {
      refused.push_back(file.string());
      continue;
    }
    cheats::Selection cheatRows;
    // The selection holds the source indices of the KindCheat rows only.
    for (uint32_t index = 0; index < source.Count(); ++index) {
      if (source.At(index).is(cheats::KindCheat)) cheatRows.Append() = index;
    }
    // Putting `added` after the call keeps each copy running, and the result stays true once any
    // copy added something.
    added = pc.copyCheats(cheatRows, source, {.addPlaceholders = true}) || added;
  }
  if (!emulatorFiles.empty()) {
    // An empty printLine is replaced by one that drops the notes, so addCheatFiles gets a
    // callable.
    const auto print = printLine ? printLine : [](std::string_view) {};
    added = addCheatFiles(emulatorFiles, pc, {.addPlaceholders = true}, "the PC database", ui, print) || added;
  }
  return added;
}

void openFiles(MainWindowLogic& logic, platform::Ui& ui, platform::ListView& pcPane,
               const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> saveFiles, cheatFiles, games;
  for (const auto& file : files) {
    switch (kindOfOpenedFile(file)) {
      case OpenedFileKind::Save: saveFiles.push_back(file); break;
      case OpenedFileKind::Cheats: cheatFiles.push_back(file); break;
      case OpenedFileKind::Multiboot: games.push_back(file); break;
    }
  }
  // The path lists are captured by value because the task may run after openFiles returns. logic,
  // ui and pcPane are captured by reference and must outlive it.
  logic.whenIdle([&logic, &ui, &pcPane, saveFiles, cheatFiles, games] {
    // The task gives up when the window has ended or try_enter_busy returns true. Both exits skip
    // leave_busy.
    if (logic.windowEnded() || logic.session().try_enter_busy()) return;
    for (const auto& file : saveFiles) {
      std::string group;
      // The save view shows the library; the cheat view builds it again when it changes to it.
      if (saves::SaveFile::storeOpened(logic.dataRoot(), file, ui, group) && logic.view() == View::Save) {
        logic.saveLibrary().afterWrite(group);
      }
    }
    if (!cheatFiles.empty()) {
      std::vector<std::string> refused;
      // The PC database is saved, and the PC pane redrawn in the cheat view, only when something
      // was added.
      if (addCheatFilesToPcDatabase(logic.pcCheats(), cheatFiles, ui, refused)) {
        logic.cheatFiles().savePcDatabase();
        if (logic.view() == View::Cheat) logic.pcCheats().refreshList(pcPane);
      }
      // Each refused file gets its own message box, after any merge has been saved.
      for (const std::string& file : refused) {
        ui.messageBox(file + "\nis not a cheat database", "Error", platform::MessageIcon::Stop,
                      platform::MessageButtons::Ok);
      }
    }
    logic.session().leave_busy();
    // Games are handed to filesDropped only after leave_busy, as a drop on the cartridge pane.
    if (!games.empty()) logic.filesDropped(Pane::Cartridge, games);
  });
}

}  // namespace tovrik::window
