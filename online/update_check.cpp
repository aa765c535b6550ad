// The online panel's update check, once its search has answered: the cartridge firmware and the
// cheat list are downloaded when the server's date for them differs from the one stored.

#include "app/application.h"
#include "app/atomic_file.h"
#include "app/data_folders.h"
#include "cheats/cheat_files.h"
#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "online/component_call.h"
#include "online/dialog_progress.h"
#include "online/result_nodes.h"
#include "online/rollout.h"
#include "platform/list_view.h"
#include "platform/settings_store.h"
#include "platform/ui.h"

namespace tovrik::online {

void CRollout::finishUpdateCheck(int32_t status) {
  waitingForUpdate_ = false;
  ProgressWindow& progress = ctx_.host.progress();
  progress.open("Getting Saves");
  DialogProgress transfer(progress);
  if (status != 0) {
    ctx_.ui.messageBox(kSearchFailed, "", platform::MessageIcon::None, platform::MessageButtons::Ok);
  } else {
    updateFirmware(progress, transfer);
    updateCheatList(progress, transfer);
  }
  forceMark_ = false;
  ctx_.host.showSearching(false);
  pendingRequest_.clear();
  criteria_.title.clear();
  updateCheckDone_ = true;
  refresh();
  progress.close();
}

CRollout::RomDownload CRollout::downloadRom(int32_t id, vestrel::TransferProgress& transfer,
                                            std::vector<uint8_t>& bytes) {
  ComponentCall call(*this);
  if (!call.allowed() || !link_) return RomDownload::NotCalled;
  int32_t code = 0;
  com::BStringHolder comment;
  uint8_t* data = nullptr;
  int32_t length = 0;
  if (link_->GetRom(&transfer, id, &code, comment.put(), &data, &length) != com::kOk || length <= 0) {
    return RomDownload::Failed;
  }
  bytes.assign(data, data + length);  // the component keeps its buffer until its next download
  return RomDownload::Received;
}

void CRollout::updateFirmware(ProgressWindow& progress, vestrel::TransferProgress& transfer) {
  RolloutHost& host = ctx_.host;
  host.clearPendingForceMark();
  const markup::XmlNode* entry = findRomEntry(kFirmwareRomEntry);
  if (!entry) return;
  const std::string stored = ctx_.settings.get(app::kRomTimestampSetting);
  const std::string date = textOf(childNamed(entry, "date"));
  if (date == stored && !forceMark_) return;
  const std::optional<int32_t> id = idOf(entry);
  if (!id) return;
  progress.setText("Downloading cheats");
  std::vector<uint8_t> stream;
  const RomDownload result = downloadRom(*id, transfer, stream);
  if (result == RomDownload::NotCalled) return;
  host.clearPendingFirmware();
  if (result != RomDownload::Received) return;
  // Only a stream that fills the firmware buffer exactly is a firmware image. The server's
  // date travels with the image alone, so a firmware that did not arrive is asked for again.
  std::vector<uint8_t> image(kFirmwareImageBytes, 0);
  if (cheats::Lz77Codec::decodedLength(stream) != kFirmwareImageBytes ||
      cheats::Lz77Codec::decompress(stream, image) != kFirmwareImageBytes) {
    return;
  }
  host.setPendingFirmware(std::move(image), date, forceMark_);
  host.markCartridgeModified();
}

void CRollout::updateCheatList(ProgressWindow& progress, vestrel::TransferProgress& transfer) {
  const markup::XmlNode* entry = findRomEntry(kCheatListRomEntry);
  if (!entry) return;
  const std::string stored = ctx_.settings.get(app::kCheatsListTimestampSetting);
  const std::string date = textOf(childNamed(entry, "date"));
  if (date == stored && !forceMark_) return;
  progress.setText("Downloading cheats");
  std::vector<uint8_t> image;
  // A damaged list never replaces the cache; its date is stored only once the file holds it,
  // so a list that could not be stored is fetched again at the next check.
  if (downloadRom(kCheatListImageId, transfer, image) != RomDownload::Received || !cheats::CheatImage::verify(image)) {
    return;
  }
  app::createDataFolders(ctx_.dataRoot);
  if (!app::writeFileAtomically(app::systemPath(ctx_.dataRoot, cheats::kWebCacheFile), image)) return;
  ctx_.settings.put(app::kCheatsListTimestampSetting, date);
}

}  // namespace tovrik::online
