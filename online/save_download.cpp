// The online panel's save downloads: the selected results rows, each save downloaded and put
// into the console or the save library.

#include <algorithm>
#include <span>
#include <vector>

#include "online/component_call.h"
#include "online/dialog_progress.h"
#include "online/result_nodes.h"
#include "online/rollout.h"
#include "platform/list_view.h"
#include "platform/ui.h"
#include "saves/save_file.h"

namespace tovrik::online {
namespace {

constexpr std::string_view kAreYouSure = "Are you sure?";
constexpr std::string_view kCopySavegame = "Copy Savegame";
constexpr std::string_view kOnlyOneSave = "Please select only one savegame\nfor transfer to GBA";
constexpr std::string_view kTransferFailed = "Error transferring savegame";
constexpr std::string_view kDamagedSave = "The downloaded savegame is damaged and was not used";
constexpr std::string_view kErrorCaption = "Error";

// A complete save file: the header and exactly the data length it announces.
bool wholeSaveFile(std::span<const uint8_t> file, saves::SaveHeader& header) {
  if (file.size() < saves::kHeaderSize) return false;
  saves::HeaderBytes bytes{};
  std::copy_n(file.begin(), saves::kHeaderSize, bytes.begin());
  header = saves::SaveHeader::parse(bytes);
  return header.dataLength == file.size() - saves::kHeaderSize;
}

}  // namespace

void CRollout::downloadSaves(bool toCartridge, bool toPc) {
  RolloutHost& host = ctx_.host;
  if (!host.takeCable()) return;
  // The busy flag keeps every cartridge command off the byte stream while the download's
  // progress steps dispatch window messages.
  if (!host.takeBusy()) {
    host.releaseCable();
    return;
  }
  auto release = [&] {
    host.releaseBusy();
    host.releaseCable();
  };
  std::vector<int> rows = ctx_.results.selectedRows();
  std::sort(rows.begin(), rows.end());
  if (rows.empty()) {
    release();
    return;
  }
  if (ctx_.ui.messageBox(kAreYouSure, kCopySavegame, platform::MessageIcon::Stop, platform::MessageButtons::OkCancel) !=
      platform::MessageAnswer::Ok) {
    release();
    return;
  }
  ProgressWindow& progress = host.progress();
  progress.open("Getting Saves");
  DialogProgress transfer(progress);
  if (toCartridge && rows.size() > 1) {
    ctx_.ui.messageBox(kOnlyOneSave, kErrorCaption, platform::MessageIcon::None, platform::MessageButtons::Ok);
    progress.close();
    release();
    return;
  }
  // The rows are those of the document shown now, even when a search ends during the download.
  const std::shared_ptr<const SearchAnswer> shown = result_;
  for (const int row : rows) {
    const ResultRow found = shown ? shown->row(row) : ResultRow{};
    if (!found.found || found.titleRow) continue;
    const std::optional<int32_t> id = idOf(found.save);
    if (!id) continue;
    const std::string name = textOf(childNamed(found.save, "name"));
    progress.setText("Downloading save");
    progress.setRange(0);
    progress.setPosition(0);
    std::vector<uint8_t> file;
    bool downloaded = false;
    {
      // Waits here while the search worker is inside the component.
      ComponentCall call(*this);
      if (call.allowed() && link_) {
        int32_t code = 0;
        com::BStringHolder comment;
        uint8_t* bytes = nullptr;
        int32_t length = 0;
        downloaded = link_->GetSave(&transfer, *id, &code, comment.put(), &bytes, &length) == com::kOk && length > 0;
        if (downloaded) file.assign(bytes, bytes + length);
      }
    }
    if (!downloaded) continue;
    saves::SaveHeader header;
    if (!wholeSaveFile(file, header)) {
      ctx_.ui.messageBox(kDamagedSave, kErrorCaption, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
      continue;
    }
    const std::span<const uint8_t> bytes(file);
    if (toCartridge) {
      if (!host.restoreSave(bytes.first(saves::kHeaderSize), bytes.subspan(saves::kHeaderSize))) {
        ctx_.ui.messageBox(kTransferFailed, kErrorCaption, platform::MessageIcon::Stop, platform::MessageButtons::Ok);
      }
    }
    if (toPc) {
      host.storeSave(header.titleText(), name, bytes);
    }
    host.refreshAfterSave();
  }
  progress.close();
  release();
}

}  // namespace tovrik::online
