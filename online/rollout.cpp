#include "online/rollout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "app/atomic_file.h"
#include "app/data_folders.h"
#include "cheats/cheat_files.h"
#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "markup/expression_evaluator.h"
#include "online/dialog_progress.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"
#include "platform/list_view.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"
#include "platform/ui.h"

namespace tovrik::online {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;

constexpr std::string_view kComponentCaption = "Pelgrin SP";
// The first line is the one users know; the rest says what helps here: the online component is
// the library libVestrel.so, found through its registration entry.
constexpr std::string_view kXmlComponentFailed =
    "ERROR: The XML component failed to start.\nThe online component (libVestrel.so) could not be loaded.\n"
    "Run Tovrik -RegServer to register it again, or reinstall Tovrik.";
constexpr std::string_view kSearchFailed = "Internet Search\tFailed";
constexpr std::string_view kSearchBadData = "Internet Search\tReturned Bad Data";
constexpr std::string_view kInvalidUserName = "Invalid User Name";
constexpr std::string_view kPasswordTooShort = "Password must be at least 7 characters";
constexpr std::string_view kUserNameTooLong = "User Name must be at most 255 characters";
constexpr std::string_view kPasswordTooLong = "Password must be at most 255 characters";
constexpr std::string_view kAreYouSure = "Are you sure?";
constexpr std::string_view kCopySavegame = "Copy Savegame";
constexpr std::string_view kOnlyOneSave = "Please select only one savegame\nfor transfer to GBA";
constexpr std::string_view kTransferFailed = "Error transferring savegame";
constexpr std::string_view kDamagedSave = "The downloaded savegame is damaged and was not used";
constexpr std::string_view kErrorCaption = "Error";

// The program's 8-bit text widened unit by unit to the same value, with the three markup
// characters written as references, as the sign-in document carries its texts.
std::u16string escapedSameValue(std::string_view bytes) {
  std::u16string out;
  for (const char b : bytes) {
    const auto unit = static_cast<char16_t>(static_cast<unsigned char>(b));
    switch (unit) {
      case u'&': out += u"&amp;"; break;
      case u'<': out += u"&lt;"; break;
      case u'>': out += u"&gt;"; break;
      default: out += unit;
    }
  }
  return out;
}

std::u16string signinDocument(const app::LogonDetails& logon) {
  return u"<?xml version=\"1.0\"?><signin><user>" + escapedSameValue(logon.userName) + u"</user><pass>" +
         escapedSameValue(logon.password) + u"</pass></signin>";
}

constexpr char16_t kInitDocument[] = u"<?xml version=\"1.0\"?><init><provider id=\"6\">Kelvane</provider></init>";

std::string eightBit(std::u16string_view units) {
  std::string bytes;
  text::narrow(units, bytes);
  return bytes;
}

const markup::XmlNode* child(const markup::XmlNode* node, std::string_view name) {
  for (const markup::XmlNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
    if (c->name() == name) return c;
  }
  return nullptr;
}

std::string textOf(const markup::XmlNode* node) {
  return node && node->text() ? *node->text() : std::string();
}

// The root of a result document is "response"; each path step below it is one child name.
template <class Visit>
void forEachChild(const markup::XmlNode* node, std::string_view name, Visit visit) {
  for (const markup::XmlNode* c = node ? node->firstChild() : nullptr; c; c = c->nextSibling()) {
    if (c->name() == name && !visit(c)) return;
  }
}

// An id attribute evaluated as the program evaluates numbers; none when it has no value or
// does not evaluate.
std::optional<int32_t> idOf(const markup::XmlNode* node) {
  const auto text = node ? node->attribute("id") : std::nullopt;
  if (!text) return std::nullopt;
  try {
    return markup::ExpressionEvaluator::evaluate(*text);
  } catch (const markup::ExpressionError&) {
    return std::nullopt;
  }
}

uint32_t readLe32(std::span<const uint8_t> bytes, size_t at) {
  return static_cast<uint32_t>(bytes[at]) | static_cast<uint32_t>(bytes[at + 1]) << 8 |
         static_cast<uint32_t>(bytes[at + 2]) << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// A complete save file: the header and exactly the data length it announces.
bool wholeSaveFile(std::span<const uint8_t> file) {
  return file.size() >= kSaveHeaderBytes && readLe32(file, 36) == file.size() - kSaveHeaderBytes;
}

// No description shows no line at all.
std::vector<std::string> descriptionLines(const std::string& description) {
  std::vector<std::string> lines;
  if (description.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t end = description.find("\r\n", start);
    if (end == std::string::npos) {
      lines.push_back(description.substr(start));
      return lines;
    }
    lines.push_back(description.substr(start, end - start));
    start = end + 2;
  }
}

}  // namespace

std::string loginErrorMessage(int32_t code) {
  char number[32];
  std::snprintf(number, sizeof number, "%04d", static_cast<int>(code));
  return std::string("Login Error:\nPlease check your network login details.\nIf the problem persists, contact "
                     "product support quoting < ") +
         number + " >";
}

class CRollout::ComponentCall {
 public:
  explicit ComponentCall(CRollout& panel) : panel_(panel), allowed_(!panel.uiInComponent_) {
    if (!allowed_) return;
    lock_ = std::unique_lock<std::mutex>(panel_.componentMutex_);
    panel_.uiInComponent_ = true;
  }
  ~ComponentCall() {
    if (!allowed_) return;
    panel_.uiInComponent_ = false;
    lock_.unlock();
    if (auto done = std::exchange(panel_.deferredDone_, nullptr)) done();
  }
  ComponentCall(const ComponentCall&) = delete;
  ComponentCall& operator=(const ComponentCall&) = delete;
  bool allowed() const { return allowed_; }

 private:
  CRollout& panel_;
  bool allowed_;
  std::unique_lock<std::mutex> lock_;
};

CRollout::CRollout(RolloutContext context) : ctx_(std::move(context)) {
  if (!ctx_.now) ctx_.now = currentDateText;
}

CRollout::~CRollout() {
  alive_.reset();
  waitForSearchWorker();
  std::lock_guard<std::mutex> lock(componentMutex_);
  link_.reset();
}

void CRollout::waitForSearchWorker() {
  if (worker_.joinable()) worker_.join();
}

void CRollout::releaseLink() {
  std::lock_guard<std::mutex> lock(componentMutex_);
  link_.reset();
}

bool CRollout::signIn(bool askForLogon) {
  if (askForLogon && !ctx_.logon.logonConfirmed) return configureLogon();
  if (uiInComponent_) return false;
  ProgressWindow& progress = ctx_.host.progress();
  progress.open("Initialising...");
  com::Ref<vestrel::ILink> link = com::createInstance<vestrel::ILink>(vestrel::kClsidLink, vestrel::kIidILink);
  if (!link) {
    progress.close();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(componentMutex_);
    link_ = link;
  }
  com::Ref<com::IXmlDocument> init = com::newXmlDocument();
  if (!init) {
    ctx_.ui.messageBox(kXmlComponentFailed, kComponentCaption, MessageIcon::Stop, MessageButtons::Ok);
    link.reset();
    releaseLink();
    progress.close();
    return false;
  }
  bool wellFormed = false;
  init->LoadXml(kInitDocument, &wellFormed);
  int32_t code = 0;
  com::BStringHolder comment;
  com::Status status;
  {
    ComponentCall call(*this);
    status = link->Initialize(init.get(), &code, comment.put());
  }
  if (status != com::kOk) {
    ctx_.logon.logonConfirmed = false;
    ctx_.ui.messageBox(eightBit(comment.view()), kComponentCaption, MessageIcon::Stop, MessageButtons::Ok);
    link.reset();
    releaseLink();
    progress.close();
    return false;
  }

  progress.setText("Signing In");
  com::Ref<com::IXmlDocument> details = com::newXmlDocument();
  if (details) details->LoadXml(signinDocument(ctx_.logon).c_str(), &wellFormed);
  const std::u16string url = text::widen(app::serverUrl(ctx_.settings));
  {
    ComponentCall call(*this);
    status = link->SigninUser(details.get(), url.c_str(), &code, comment.put());
  }
  if (status != com::kOk) {
    ctx_.ui.messageBox(loginErrorMessage(code), "", MessageIcon::None, MessageButtons::Ok);
    link.reset();
    releaseLink();
    ctx_.logon.logonConfirmed = false;
    progress.close();
    return false;
  }
  app::storeLogonDetails(ctx_.logon, ctx_.settings, ctx_.secrets);
  ctx_.logon.logonConfirmed = true;
  signedIn_ = true;
  progress.close();
  return true;
}

bool CRollout::signOut() {
  if (!signedIn_) return false;
  {
    ComponentCall call(*this);
    if (!call.allowed()) return false;
    if (link_) {
      int32_t code = 0;
      com::BStringHolder comment;
      link_->SignoutUser(&code, comment.put());
      link_.reset();
    }
  }
  signedIn_ = false;
  return true;
}

bool CRollout::configureLogon() {
  std::string userName = ctx_.logon.userName;
  std::string password = ctx_.logon.password;
  ctx_.logon.logonConfirmed = false;
  for (;;) {
    platform::LogonDialogResult typed = ctx_.ui.configureNetworkLogon(userName, password);
    if (typed.cancelled) return false;
    userName = std::move(typed.userName);
    password = std::move(typed.password);
    std::string_view problem;
    if (userName.empty()) {
      problem = kInvalidUserName;
    } else if (userName.size() > kMaxLogonTextLength) {
      problem = kUserNameTooLong;
    } else if (password.size() < kMinPasswordLength) {
      problem = kPasswordTooShort;
    } else if (password.size() > kMaxLogonTextLength) {
      problem = kPasswordTooLong;
    }
    if (problem.empty()) break;
    ctx_.ui.messageBox(problem, "", MessageIcon::None, MessageButtons::Ok);
  }
  ctx_.logon.userName = std::move(userName);
  ctx_.logon.password = std::move(password);
  signOut();
  return signIn(false);
}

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
                              std::shared_ptr<markup::XmlNode> document) {
  ctx_.ui.post([this, alive, status, document = std::move(document)] {
    if (alive.expired()) return;
    onSearchDone(status, document);
  });
}

void CRollout::searchWorker(std::u16string request, std::weak_ptr<int> alive) {
  int32_t status = com::kFail;
  std::u16string answer;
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
      if (status == com::kOk) {
        com::Ref<com::IXmlDocument> doc = content.query<com::IXmlDocument>(com::kIidXmlDocument);
        answer = com::nodeXml(doc.get());
      }
    }
  }
  std::shared_ptr<markup::XmlNode> parsed;
  if (status == com::kOk) {
    const std::string bytes = eightBit(answer);
    const size_t start = bytes.find_first_not_of(" \t\r\n");
    const bool declared = start != std::string::npos && bytes.compare(start, 5, "<?xml") == 0;
    parsed = declared ? markup::XmlDocument::parseDocument(bytes) : markup::XmlDocument::parseFragment(bytes);
  }
  postSearchDone(alive, status, std::move(parsed));
}

void CRollout::onSearchDone(int32_t status, std::shared_ptr<markup::XmlNode> document) {
  if (uiInComponent_) {
    // Arrived from a progress step of a call of this thread: handled once that call is over.
    deferredDone_ = [this, status, document] { onSearchDone(status, document); };
    return;
  }
  waitForSearchWorker();
  if (status == 0) resultDocument_ = std::move(document);
  if (!waitingForUpdate_) {
    ctx_.host.showSearching(false);
    pendingRequest_.clear();
    if (status != 0) {
      ctx_.ui.messageBox(kSearchFailed, "", MessageIcon::None, MessageButtons::Ok);
      return;
    }
    if (expectedResultKind_ == 1) fillResults();
    return;
  }
  finishUpdateCheck(status);
}

void CRollout::finishUpdateCheck(int32_t status) {
  waitingForUpdate_ = false;
  ProgressWindow& progress = ctx_.host.progress();
  progress.open("Getting Saves");
  DialogProgress transfer(progress);
  if (status != 0) {
    ctx_.ui.messageBox(kSearchFailed, "", MessageIcon::None, MessageButtons::Ok);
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
  const std::string date = textOf(child(entry, "date"));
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
  const std::string date = textOf(child(entry, "date"));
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

void CRollout::fillResults() {
  ctx_.results.clear();
  if (!resultDocument_) {
    ctx_.ui.messageBox(kSearchBadData, "", MessageIcon::None, MessageButtons::Ok);
    return;
  }
  ctx_.results.setShown(false);
  const markup::XmlNode* root = resultDocument_.get();
  if (root->name() == "response") {
    forEachChild(root, "game", [&](const markup::XmlNode* game) {
      forEachChild(game, "title", [&](const markup::XmlNode* title) {
        ctx_.results.append(textOf(title), kTitleRowStyle);
        forEachChild(game, "saves", [&](const markup::XmlNode* saves) {
          forEachChild(saves, "save", [&](const markup::XmlNode* save) {
            ctx_.results.append(textOf(child(save, "name")), kSaveRowStyle);
            return true;
          });
          return true;
        });
        return true;
      });
      return true;
    });
  }
  ctx_.results.setShown(true);
}

namespace {

ResultRow findRowIn(const markup::XmlNode* document, int row) {
  ResultRow found;
  if (!document || row < 0 || document->name() != "response") return found;
  int at = 0;
  forEachChild(document, "game", [&](const markup::XmlNode* game) {
    forEachChild(game, "title", [&](const markup::XmlNode*) {
      if (at++ == row) {
        found = {true, true, nullptr};
        return false;
      }
      forEachChild(game, "saves", [&](const markup::XmlNode* saves) {
        forEachChild(saves, "save", [&](const markup::XmlNode* save) {
          if (at++ == row) found = {true, false, save};
          return !found.found;
        });
        return !found.found;
      });
      return !found.found;
    });
    return !found.found;
  });
  return found;
}

}  // namespace

ResultRow CRollout::findResultRow(int row) const { return findRowIn(resultDocument_.get(), row); }

const markup::XmlNode* CRollout::findRomEntry(int n) const {
  if (!resultDocument_ || n < 1 || resultDocument_->name() != "response") return nullptr;
  const markup::XmlNode* answer = nullptr;
  int names = 0;
  forEachChild(resultDocument_.get(), "rom", [&](const markup::XmlNode* rom) {
    forEachChild(rom, "name", [&](const markup::XmlNode*) {
      if (++names == n) answer = rom;
      return !answer;
    });
    return !answer;
  });
  return answer;
}

void CRollout::showSaveDetails(std::optional<int> row) {
  if (!row || expectedResultKind_ != 1) return;
  ctx_.details.clear();
  const ResultRow found = findResultRow(*row);
  if (!found.found || found.titleRow) return;
  // The whole description is shown, however many lines it has.
  for (const std::string& line : descriptionLines(textOf(child(found.save, "description")))) {
    ctx_.details.append(line, 0);
  }
}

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
  if (ctx_.ui.messageBox(kAreYouSure, kCopySavegame, MessageIcon::Stop, MessageButtons::OkCancel) !=
      platform::MessageAnswer::Ok) {
    release();
    return;
  }
  ProgressWindow& progress = host.progress();
  progress.open("Getting Saves");
  DialogProgress transfer(progress);
  if (toCartridge && rows.size() > 1) {
    ctx_.ui.messageBox(kOnlyOneSave, kErrorCaption, MessageIcon::None, MessageButtons::Ok);
    progress.close();
    release();
    return;
  }
  // The rows are those of the document shown now, even when a search ends during the download.
  const std::shared_ptr<markup::XmlNode> document = resultDocument_;
  for (const int row : rows) {
    const ResultRow found = findRowIn(document.get(), row);
    if (!found.found || found.titleRow) continue;
    const std::optional<int32_t> id = idOf(found.save);
    if (!id) continue;
    const std::string name = textOf(child(found.save, "name"));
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
    if (!wholeSaveFile(file)) {
      ctx_.ui.messageBox(kDamagedSave, kErrorCaption, MessageIcon::Stop, MessageButtons::Ok);
      continue;
    }
    const std::span<const uint8_t> bytes(file);
    if (toCartridge) {
      if (!host.restoreSave(bytes.first(kSaveHeaderBytes), bytes.subspan(kSaveHeaderBytes))) {
        ctx_.ui.messageBox(kTransferFailed, kErrorCaption, MessageIcon::Stop, MessageButtons::Ok);
      }
    }
    if (toPc) {
      const auto* title = reinterpret_cast<const char*>(file.data() + 12);
      const std::string group(title, strnlen(title, 12));
      host.storeSave(group, name, bytes);
    }
    host.refreshAfterSave();
  }
  progress.close();
  release();
}

}  // namespace tovrik::online
