#pragma once
// CRollout: the online panel's logic, free of any toolkit. It holds the online component for
// the session (one `Link` made through the component system), signs in and out, starts
// searches on a worker thread, fills the results and details lists from the answer, downloads
// saves and runs the update check for the cartridge firmware and the cheat list. The shell's
// panel window only wraps it.
//
// Threads: everything runs on the user-interface thread except the search worker, which calls
// the component while the user-interface thread does not (a download started meanwhile waits
// for the search's call to end) and posts SearchDone back through Ui::post.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/application.h"
#include "component/ilink.h"
#include "markup/xml_document.h"
#include "online/online_session.h"
#include "online/rollout_host.h"
#include "online/search_criteria.h"
#include "platform/com/component_system.h"

namespace tovrik::platform {
class ListView;
class SecretStore;
class SettingsStore;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::online {

// The user message of SearchDone (the window message 0x410 on Windows).
inline constexpr int kSearchDoneMessage = 16;
// The logon dialog's limits.
inline constexpr size_t kMinPasswordLength = 7;
inline constexpr size_t kMaxLogonTextLength = 255;
// The results list's row styles: image 7 for a title, image 0 indented once for a save.
inline constexpr uint8_t kTitleRowStyle = 0x70;
inline constexpr uint8_t kSaveRowStyle = 0x01;
inline constexpr int kCheatListRomEntry = 1;
inline constexpr int kFirmwareRomEntry = 2;
inline constexpr int32_t kCheatListImageId = 1;

// What a results row stands for: a title row with its title element, a save row with its save
// element, or no row.
struct ResultRow {
  bool found = false;
  bool titleRow = false;
  const markup::XmlNode* save = nullptr;
  const markup::XmlNode* title = nullptr;
};

// A search answer: the result document and its results rows in row order, found in one walk
// when the answer arrives, so that no row is looked for from the document's start again.
struct SearchAnswer {
  std::unique_ptr<markup::XmlNode> document;
  std::vector<ResultRow> rows;

  explicit SearchAnswer(std::unique_ptr<markup::XmlNode> parsed);
  ResultRow row(int n) const;
};

struct RolloutContext {
  platform::Ui& ui;
  platform::SettingsStore& settings;
  platform::SecretStore& secrets;
  app::LogonDetails& logon;
  RolloutHost& host;
  platform::ListView& results;  // list 3, id 1003
  platform::ListView& details;  // list 6, id 1004
  std::filesystem::path dataRoot;
  // The current local date and time as date text; currentDateText when empty.
  std::function<std::string()> now = {};
};

class CRollout {
 public:
  explicit CRollout(RolloutContext context);
  ~CRollout();
  CRollout(const CRollout&) = delete;
  CRollout& operator=(const CRollout&) = delete;

  // Online session.
  bool signIn(bool askForLogon);
  bool signOut();
  bool configureLogon();
  bool signedIn() const { return signedIn_; }
  bool holdsComponent() const { return static_cast<bool>(link_); }

  // Searches.
  void startSearch();
  void checkForUpdates();
  // The panel's refresh: in the cheat view the update check, then the web cache.
  void refresh();
  void onSearchDone(int32_t status, std::shared_ptr<const SearchAnswer> answer);
  bool searchPending() const { return !pendingRequest_.empty(); }
  // Blocks until the search worker has ended (its SearchDone is then posted).
  void waitForSearchWorker();

  // Results.
  void fillResults();
  ResultRow findResultRow(int row) const;
  const markup::XmlNode* findRomEntry(int n) const;
  void showSaveDetails(std::optional<int> row);
  void downloadSaves(bool toCartridge, bool toPc);

  SearchCriteria& criteria() { return criteria_; }
  const std::u16string& pendingRequest() const { return pendingRequest_; }
  bool updateCheckDone() const { return updateCheckDone_; }
  bool waitingForUpdate() const { return waitingForUpdate_; }
  bool forceMark() const { return forceMark_; }

 private:
  // Holds the component for one call from the user-interface thread; false when the call
  // must not be made (a call of this thread is under way already, e.g. from a progress step).
  class ComponentCall;

  void startWorker();
  void searchWorker(std::u16string request, std::weak_ptr<int> alive);
  void postSearchDone(const std::weak_ptr<int>& alive, int32_t status, std::shared_ptr<const SearchAnswer> answer);
  void finishUpdateCheck(int32_t status);
  enum class RomDownload { NotCalled, Failed, Received };
  // One GetRom call (when the component may be called now); the image is copied out.
  RomDownload downloadRom(int32_t id, vestrel::TransferProgress& transfer, std::vector<uint8_t>& bytes);
  void updateFirmware(ProgressWindow& progress, vestrel::TransferProgress& transfer);
  void updateCheatList(ProgressWindow& progress, vestrel::TransferProgress& transfer);
  void releaseLink();

  RolloutContext ctx_;
  com::ThreadScope components_;
  com::Ref<vestrel::ILink> link_;
  bool signedIn_ = false;

  SearchCriteria criteria_;
  std::u16string pendingRequest_;
  std::shared_ptr<const SearchAnswer> result_;
  int expectedResultKind_ = 0;
  bool forceMark_ = false;
  bool updateCheckDone_ = false;
  bool waitingForUpdate_ = false;

  std::thread worker_;
  std::mutex componentMutex_;  // held by whichever thread is inside the component
  bool uiInComponent_ = false;
  // A SearchDone that arrived while this thread was inside the component; handled after it.
  std::function<void()> deferredDone_;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace tovrik::online
