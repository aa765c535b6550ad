// The online panel's searches: the search button, the automatic update check, the worker thread
// that asks the component, and the handling of its answer.

#include <mutex>

#include "online/result_nodes.h"
#include "online/rollout.h"
#include "online/search_criteria.h"
#include "platform/com/component_system.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"
#include "platform/list_view.h"
#include "platform/ui.h"

namespace tovrik::online {
namespace {

// The reader's element costs some 170 bytes: an answer may hold one element per so many bytes of
// its text (the server's answers hold one per 25 bytes or more), and a small answer any form.
constexpr size_t kMinAnswerBytesPerElement = 16;
constexpr size_t kAnswerElementsAlways = 64;

// The answer as the component serialised it, in the program's 8-bit text; empty when there is
// none. The component's document goes before the text is narrowed, and the wide text as soon
// as it is: a large answer is held as few times as it can be.
std::string answerText(com::Ref<com::IUnknown> content) {
  com::BStringHolder xml;
  {
    const com::Ref<com::IXmlDocument> document = content.query<com::IXmlDocument>(com::kIidXmlDocument);
    content.reset();
    if (!document || document->GetXml(xml.put()) != com::kOk) return {};
  }
  std::string bytes;
  text::narrow(xml.view(), bytes);
  return bytes;
}

// The program's reading of the answer, within the bounds of a document from the network: an
// answer beyond them gives no result document.
std::shared_ptr<const SearchAnswer> parseAnswer(const std::string& bytes) {
  const markup::XmlLimits limits{com::kMaxNetworkDocumentDepth,
                                 bytes.size() / kMinAnswerBytesPerElement + kAnswerElementsAlways};
  const size_t start = bytes.find_first_not_of(" \t\r\n");
  const bool declared = start != std::string::npos && bytes.compare(start, 5, "<?xml") == 0;
  std::unique_ptr<markup::XmlNode> parsed =
      declared ? markup::XmlDocument::parseDocument(bytes, limits) : markup::XmlDocument::parseFragment(bytes, limits);
  return std::make_shared<const SearchAnswer>(std::move(parsed));
}

}  // namespace

void CRollout::startSearch() {
  if (ctx_.host.inCheatView()) {
    // In the cheat view the button runs the update check again, fetching everything.
    forceMark_ = true;
    updateCheckDone_ = false;
    refresh();
    return;
  }
  if (searchPending()) return;
  criteria_.dateText = ctx_.now();
  criteria_.platform = "GBA";
  const platform::SearchDialogResult chosen = ctx_.ui.searchNetDatabase(criteria_.region);
  if (chosen.cancelled) return;
  acceptSearchDialog(criteria_, chosen.region, chosen.gameName);
  ctx_.results.clear();
  ctx_.details.clear();
  ctx_.host.showSearching(true);
  expectedResultKind_ = criteria_.kind == 0 ? 1 : criteria_.kind == 1 ? 2 : 0;
  pendingRequest_ = buildSearchQuery(criteria_);
  startWorker();
}

void CRollout::checkForUpdates() {
  // One search at a time: a check asked for while one is in flight waits for the next refresh.
  if (updateCheckDone_ || searchPending()) return;
  criteria_.dateText = ctx_.now();
  criteria_.platform = "GBA";
  ctx_.results.clear();
  ctx_.details.clear();
  criteria_.date = readDateText(criteria_.dateText).date;
  criteria_.match = static_cast<int>(TitleMatch::Contains);
  criteria_.dateMode = static_cast<int>(DateMode::UpTo);
  criteria_.kind = static_cast<int>(SearchKind::Saves);
  ctx_.host.showSearching(true);
  expectedResultKind_ = 1;
  criteria_.kind = static_cast<int>(SearchKind::Images);
  pendingRequest_ = buildSearchQuery(criteria_);
  waitingForUpdate_ = true;
  startWorker();
}

void CRollout::refresh() {
  if (!ctx_.host.panelOpen()) return;
  ctx_.results.clear();
  if (!ctx_.host.inCheatView()) return;
  ctx_.results.setShown(false);
  checkForUpdates();
  if (!waitingForUpdate_) {
    ctx_.host.loadWebCache(ctx_.results);
    ctx_.results.setShown(true);
  }
}

void CRollout::startWorker() {
  waitForSearchWorker();
  worker_ = std::thread([this, request = pendingRequest_, alive = std::weak_ptr<int>(alive_)]() mutable {
    searchWorker(std::move(request), alive);
  });
}

void CRollout::postSearchDone(const std::weak_ptr<int>& alive, int32_t status,
                              std::shared_ptr<const SearchAnswer> answer) {
  ctx_.ui.post([this, alive, status, answer = std::move(answer)] {
    if (alive.expired()) return;
    onSearchDone(status, answer);
  });
}

void CRollout::searchWorker(std::u16string request, std::weak_ptr<int> alive) {
  int32_t status = com::kFail;
  std::string answer;
  {
    com::ThreadScope components;
    com::Ref<com::IXmlDocument> query = com::newXmlDocument();
    bool wellFormed = false;
    if (query) query->LoadXml(request.c_str(), &wellFormed);
    std::lock_guard<std::mutex> lock(componentMutex_);
    if (link_) {
      int32_t code = 0;
      com::BStringHolder comment;
      com::Ref<com::IUnknown> content;
      status = link_->SynchronizeDbContent(query.get(), &code, comment.put(), content.put());
      if (status == com::kOk) answer = answerText(std::move(content));
    }
  }
  std::shared_ptr<const SearchAnswer> parsed;
  if (status == com::kOk) parsed = parseAnswer(answer);
  postSearchDone(alive, status, std::move(parsed));
}

void CRollout::onSearchDone(int32_t status, std::shared_ptr<const SearchAnswer> answer) {
  if (uiInComponent_) {
    // Arrived from a progress step of a call of this thread: handled once that call is over.
    deferredDone_ = [this, status, answer] { onSearchDone(status, answer); };
    return;
  }
  waitForSearchWorker();
  if (status == 0) result_ = std::move(answer);
  if (!waitingForUpdate_) {
    ctx_.host.showSearching(false);
    pendingRequest_.clear();
    if (status != 0) {
      ctx_.ui.messageBox(kSearchFailed, "", platform::MessageIcon::None, platform::MessageButtons::Ok);
      return;
    }
    if (expectedResultKind_ == 1) fillResults();
    return;
  }
  finishUpdateCheck(status);
}

}  // namespace tovrik::online
