#include "cheats/cheat_files.h"

#include <vector>

#include "app/atomic_file.h"
#include "app/data_folders.h"
#include "app/rename_no_replace.h"
#include "cheats/cheat_image.h"
#include "platform/list_view.h"
#include "platform/ui.h"

namespace tovrik::cheats {

namespace {

void showError(platform::Ui& ui, std::string_view text) {
  ui.messageBox(text, "Error", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
}

// Moves a PC database that exists but cannot be read out of the way, so that the next save does
// not replace it with an empty list. The first free name of "NAME.damaged", "NAME.damaged.2", ...
// is taken; an older damaged copy is never replaced. Empty when it could not be moved.
std::filesystem::path moveDamagedAside(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return {};
  for (int attempt = 1; attempt <= kMostDamagedCopies; ++attempt) {
    std::filesystem::path target = path;
    target += kDamagedSuffix;
    if (attempt != 1) {
      target += '.';
      target += std::to_string(attempt);
    }
    if (app::renameNoReplace(path, target)) return target;
  }
  return {};
}

}  // namespace

CheatFiles::CheatFiles(std::filesystem::path dataRoot, platform::Ui& ui, CheatDatabase& pcList,
                       platform::ListView& pcPane, CheatDatabase& webList)
    : dataRoot_(std::move(dataRoot)), ui_(ui), pcList_(pcList), pcPane_(pcPane), webList_(webList) {}

std::filesystem::path CheatFiles::pcDatabasePath() const { return app::systemPath(dataRoot_, kPcDatabaseFile); }

std::filesystem::path CheatFiles::webCachePath() const { return app::systemPath(dataRoot_, kWebCacheFile); }

bool CheatFiles::load(const std::filesystem::path& path, CheatDatabase& list, platform::ListView& listControl,
                      bool withPlaceholders) {
  std::vector<uint8_t> image;
  if (!app::readWholeFile(path, image, nullptr, CheatImage::kBufferLimit) || image.empty()) return false;
  if (!CheatImage::verify(image)) return false;
  std::vector<uint8_t> body;
  if (!CheatImage::unpack(image, body)) return false;
  listControl.clear();
  list.loadBody(body, CountWidth::TwoBytes, withPlaceholders);
  list.refreshList(listControl);
  list.currentImage = std::move(body);
  return true;
}

void CheatFiles::openPcDatabase() {
  pcPane_.setShown(false);
  pcPane_.clear();
  pcList_.currentImage.clear();
  // A first run has no PC database yet: that is an empty one, written at the first save. A file
  // removed while the program runs leaves the rows it had, which the next save writes again.
  std::error_code ec;
  if (std::filesystem::symlink_status(pcDatabasePath(), ec).type() == std::filesystem::file_type::not_found) {
    if (pcList_.Count() == 0) pcList_.loadRecords({}, true);
  } else if (!load(pcDatabasePath(), pcList_, pcPane_, true)) {
    const std::filesystem::path kept = moveDamagedAside(pcDatabasePath());
    if (kept.empty()) {
      showError(ui_, kOpenPcDatabaseFailed);
    } else {
      showError(ui_, std::string(kOpenPcDatabaseFailed) + "\nThe damaged file was kept as " + kept.filename().string());
    }
  }
  pcList_.refreshList(pcPane_);
  pcPane_.setShown(true);
}

bool CheatFiles::savePcDatabase() {
  const std::vector<CheatImageGame> games = pcList_.toRecords();
  std::vector<uint8_t> image;
  if (!CheatImage::build(games, CountWidth::TwoBytes, image) || !app::writeFileAtomically(pcDatabasePath(), image)) {
    showError(ui_, kSavePcDatabaseFailed);
    return false;
  }
  std::vector<uint8_t> body;
  if (CheatImage::unpack(image, body)) pcList_.currentImage = std::move(body);
  return true;
}

void CheatFiles::openWebCache(platform::ListView& webPane) {
  webPane.clear();
  webList_.currentImage.clear();
  if (!load(webCachePath(), webList_, webPane, false)) showError(ui_, kOpenWebCacheFailed);
  webPane.setShown(true);
}

bool CheatFiles::storeWebCache(std::span<const uint8_t> image) {
  return app::writeFileAtomically(webCachePath(), image);
}

}  // namespace tovrik::cheats
