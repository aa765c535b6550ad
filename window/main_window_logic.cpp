#include "window/main_window_logic.h"

#include <algorithm>
#include <map>
#include <system_error>

#include "app/data_folders.h"
#include "cartridge/multiboot_upload.h"
#include "cheats/cheat_image.h"
#include "cheats/cheat_row.h"
#include "link/cartridge_link.h"
#include "platform/list_view.h"
#include "platform/settings_store.h"
#include "platform/usb_bus.h"
#include "window/command_table.h"
#include "window/drag_model.h"
#include "window/notice.h"
#include "window/pane_keys.h"

namespace tovrik::window {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;

// The progress of the online panel when the shell has given none: nothing is shown.
online::ProgressWindow& noProgressWindow() {
  static online::SilentProgressWindow none;
  return none;
}

std::filesystem::path workingDirectory() {
  std::error_code ec;
  auto path = std::filesystem::current_path(ec);
  return ec ? std::filesystem::path(".") : path;
}

constexpr cheats::RowFlags kEditableKinds = cheats::KindGame | cheats::KindCheat | cheats::KindCode;

// The row an edit changed: the first real row of `after` that `before` did not hold (by kind and
// text, counted, so that a namesake elsewhere does not hide it); -1 when there is none.
int editedRow(const ListRows& before, cheats::CheatDatabase& after) {
  std::map<std::pair<cheats::RowFlags, std::string>, int> held;
  for (const cheats::CheatRow& row : before) {
    if (row.isReal()) ++held[{row.flags & cheats::kRealKinds, row.text}];
  }
  for (uint32_t i = 0; i < after.Count(); ++i) {
    const cheats::CheatRow& row = after.At(i);
    if (!row.isReal()) continue;
    int& count = held[{row.flags & cheats::kRealKinds, row.text}];
    if (count == 0) return static_cast<int>(i);
    --count;
  }
  return -1;
}

std::string multibootRefusal(const std::filesystem::path& file) {
  return "Unable to upload multiboot game\n" + file.string() + " is not a game file";
}

}  // namespace

// The online panel's user interface: the window's own, except that a task the search worker
// posts waits until no command runs (a result must not be handled in the middle of a
// transfer whose progress steps let the event loop run).
class MainWindowLogic::RolloutUi final : public platform::Ui {
 public:
  RolloutUi(MainWindowLogic& logic, platform::Ui& ui) : logic_(logic), ui_(ui) {}
  ~RolloutUi() override { *alive_ = false; }

  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                                     MessageButtons buttons) override {
    return ui_.messageBox(text, caption, icon, buttons);
  }
  void post(std::function<void()> task) override {
    ui_.post([alive = alive_, logic = &logic_, task = std::move(task)]() mutable {
      if (!*alive) return;
      logic->whenIdle([logic, task = std::move(task)] {
        task();
        logic->afterSearchTask();
      });
    });
  }
  platform::LogonDialogResult configureNetworkLogon(std::string_view userName, std::string_view password) override {
    return ui_.configureNetworkLogon(userName, password);
  }
  platform::SearchDialogResult searchNetDatabase(int region) override { return ui_.searchNetDatabase(region); }
  platform::EditResult editGameName(std::string_view name) override { return ui_.editGameName(name); }
  platform::EditResult editCheatName(std::string_view name) override { return ui_.editCheatName(name); }
  platform::EditResult editCode(std::string_view code) override { return ui_.editCode(code); }
  platform::EditSaveGameResult editSaveGame(std::string_view name, std::string_view comment) override {
    return ui_.editSaveGame(name, comment);
  }

 private:
  MainWindowLogic& logic_;
  platform::Ui& ui_;
  // Shared with the tasks in flight, which may outlive the window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window's half of the online panel's host; the cartridge half comes from the session.
class MainWindowLogic::WindowRolloutHost final : public online::SessionRolloutHost {
 public:
  explicit WindowRolloutHost(MainWindowLogic& logic)
      : SessionRolloutHost(logic.session_, logic.saveCartridge_, logic.ctx_.ui, logic.dataRoot_,
                           [&logic](std::string_view group) { logic.saveLibrary_.afterWrite(group); }),
        logic_(logic) {}

  bool inCheatView() const override { return logic_.view_ == View::Cheat; }
  bool panelOpen() const override { return logic_.slide_.panelOpen(); }
  online::ProgressWindow& progress() override {
    return logic_.ctx_.onlineProgress ? *logic_.ctx_.onlineProgress : noProgressWindow();
  }
  void showSearching(bool shown) override { logic_.ctx_.surface.showSearching(shown); }
  void loadWebCache(platform::ListView& webPane) override { logic_.files_.openWebCache(webPane); }
  // The save library has just opened the downloaded game's group; only the cartridge pane is
  // read again, and the library's display redrawn, so that the group stays open.
  void refreshAfterSave() override {
    logic_.refreshCartridgePane();
    if (logic_.view_ == View::Save) logic_.saveLibrary_.refreshList();
  }
  bool restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) override {
    if (!SessionRolloutHost::restoreSave(header, data)) return false;
    ++logic_.savesDownloaded_;
    logic_.downloadWentToCartridge_ = true;
    return true;
  }
  bool storeSave(std::string_view group, std::string_view name, std::span<const uint8_t> file) override {
    if (!SessionRolloutHost::storeSave(group, name, file)) return false;
    ++logic_.savesDownloaded_;
    return true;
  }

 private:
  MainWindowLogic& logic_;
};

MainWindowLogic::MainWindowLogic(MainWindowContext context)
    : ctx_(std::move(context)),
      dataRoot_(ctx_.dataRoot.empty() ? workingDirectory() : ctx_.dataRoot),
      pcCheats_(ctx_.ui),
      cartridgeCheats_(ctx_.ui),
      webCheats_(ctx_.ui),
      services_(session_,
                cartridge::CartridgeEnvironment{
                    ctx_.link, ctx_.ui, ctx_.settings, list(2), list(5), cartridgeCheats_, ctx_.progress,
                    [this] { ctx_.surface.redrawMemoryBar(); }, [this] { ctx_.surface.redrawWindow(); },
                    [this] { quitAfterFlash_ = true; }, [this] { return showCartridgeSave(); }, dataRoot_}),
      files_(dataRoot_, ctx_.ui, pcCheats_, list(1), webCheats_),
      saveCartridge_(ctx_.link.gba, ctx_.ui, ctx_.progress),
      saveLibrary_(dataRoot_, ctx_.ui, list(1), saveCartridge_, &ctx_.settings),
      slide_(ctx_.panelClosedOffset, ctx_.panelOpenOffset),
      drag_(std::make_unique<DragModel>()) {
  rolloutUi_ = std::make_unique<RolloutUi>(*this, ctx_.ui);
  host_ = std::make_unique<WindowRolloutHost>(*this);
  rollout_ = std::make_unique<online::CRollout>(online::RolloutContext{
      *rolloutUi_, ctx_.settings, ctx_.secrets, ctx_.logon, *host_, list(3), list(6), dataRoot_});
}

MainWindowLogic::~MainWindowLogic() {
  // The panel goes first: it holds the host and the user interface it was given.
  rollout_.reset();
}

void MainWindowLogic::initialise(const std::function<void()>& applySkin) {
  session_.cable_present = ctx_.link.port.scan_for_adapter();
  app::createDataFolders(dataRoot_);
  if (applySkin) applySkin();
  services_.create_device_link();
  session_.busy = true;
  refreshPcPane();
  refreshCartridgePane();
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::shutDown() {
  if (view_ == View::Cheat) files_.savePcDatabase();
  services_.shut_down();
  if (ctx_.afterCommand) ctx_.afterCommand();
}

void MainWindowLogic::terminate() {
  whenIdle([this] {
    if (session_.modified && ctx_.printLine) ctx_.printLine(kUnsavedChangesDroppedLine);
    session_.modified = false;
    endWindow();
  });
}

bool MainWindowLogic::idle() const {
  return !session_.busy && !(session_.device_link && session_.device_link->in_use);
}

void MainWindowLogic::whenIdle(std::function<void()> task) {
  if (idle() && !ended_) {
    task();
    runDeferred();
  } else if (!ended_) {
    deferred_.push_back(std::move(task));
  }
}

void MainWindowLogic::runDeferred() {
  if (runningDeferred_) return;
  runningDeferred_ = true;
  while (idle() && !ended_ && !deferred_.empty()) {
    auto task = std::move(deferred_.front());
    deferred_.erase(deferred_.begin());
    task();
  }
  runningDeferred_ = false;
}

void MainWindowLogic::finishCommand() {
  if (ctx_.afterCommand) ctx_.afterCommand();
  if (quitAfterFlash_) {
    // The firmware update ended the run: its message has been shown, now the window ends.
    quitAfterFlash_ = false;
    endWindow();
    return;
  }
  runDeferred();
}

void MainWindowLogic::pressButton(int button) {
  if (button < 1 || button > kButtonCount || ended_) return;
  switch (kButtonCommands[static_cast<size_t>(button - 1)].busy) {
    case BusyRule::LateGuard:
      showSaveView();
      finishCommand();
      return;
    case BusyRule::OwnGuard:
      saveToCartridge();
      finishCommand();
      return;
    case BusyRule::None:
      close();
      return;
    case BusyRule::Guard:
      break;
  }
  if (session_.try_enter_busy()) return;
  switch (button) {
    case 1:
      copyToCartridgeBody();
      break;
    case 2:
      copyToPcBody();
      break;
    case 3:
      productPage();
      break;
    case 4:
      internet();
      break;
    case 5:
      hideToTray();
      break;
    case 7:
      showCheatView();
      break;
    case 8:
      deleteSelection();
      break;
    case 9:
      editSelection();
      break;
    case 10:
      ctx_.surface.showAbout();
      break;
    default:  // button 11 does nothing
      break;
  }
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::copyToCartridgeBody() {
  if (view_ == View::Save) {
    saves::SaveOutcome restored;
    const bool done = saveLibrary_.restoreToCartridge(&restored);
    refreshCartridgePane();
    if (done) ctx_.surface.showNotice(restoredNotice(restored.saveName, restored.keptName));
  } else {
    copyToCartridge(pcCheats_, list(1), false);
  }
}

void MainWindowLogic::copyToPcBody() {
  if (view_ == View::Save) {
    saves::SaveOutcome backedUp;
    if (session_.connected && saveLibrary_.backupToPc(&backedUp)) {
      ctx_.surface.showNotice(backedUpNotice(backedUp.title, backedUp.saveName));
    }
  } else {
    copyToPc(cartridgeCheats_, list(2), false);
  }
}

void MainWindowLogic::copyToCartridge(cheats::CheatDatabase& source, platform::ListView& sourceList, bool fromWeb) {
  if (!session_.connected) return;
  if (cheats::CheatDatabase::copySelection(session_.connected, source, sourceList, cartridgeCheats_, list(2), fromWeb,
                                           true)) {
    recordChange(EditedList::Cartridge);
    ctx_.surface.redrawWindow();
  }
}

void MainWindowLogic::copyToPc(cheats::CheatDatabase& source, platform::ListView& sourceList, bool fromWeb) {
  if (!session_.connected) return;
  if (cheats::CheatDatabase::copySelection(session_.connected, source, sourceList, pcCheats_, list(1), fromWeb,
                                           false)) {
    recordChange(EditedList::Pc);
    ctx_.surface.redrawWindow();
  }
}

void MainWindowLogic::productPage() {
  // The address is handed to the desktop as one argument, never to a shell.
  const std::string page = ctx_.settings.get(kProductPageSetting);
  if (!page.empty()) ctx_.surface.openUrl(page);
}

void MainWindowLogic::internet() {
  if (slide_.panelOpen()) {
    // A sign-out would wait for the search's exchange: the panel closes now, and the sign-out
    // follows the search's answer, which is then dropped.
    if (rollout_->searchPending()) {
      signOutAfterSearch_ = true;
    } else {
      rollout_->signOut();
    }
    list(3).clear();
    list(6).clear();
    slide_.startClosing();
    return;
  }
  if (signOutAfterSearch_) {
    // Still signed in: the search's answer is wanted again.
    signOutAfterSearch_ = false;
    slide_.startOpening();
    return;
  }
  if (rollout_->signIn(true)) {
    slide_.startOpening();
  } else {
    ctx_.ui.messageBox(kInternetFailedMessage, platform::kProgramName, MessageIcon::None, MessageButtons::Ok);
  }
}

void MainWindowLogic::hideToTray() {
  // Without an icon in a notification area the window could not be brought back.
  if (ctx_.surface.trayIconShown()) {
    ctx_.surface.hideWindow();
  } else {
    ctx_.surface.minimiseWindow();
  }
}

void MainWindowLogic::showSaveView() {
  // A command while another runs is ignored: the save question would come up mid-transfer.
  if (!idle() || view_ == View::Save) return;
  files_.savePcDatabase();
  services_.confirm_save_changes();
  if (quitAfterFlash_) return;
  if (session_.try_enter_busy()) return;
  view_ = View::Save;
  for (int number : {1, 2, 4, 5, 3, 6}) list(number).clear();
  refreshCartridgePane();
  refreshPcPane();
  ctx_.surface.redrawWindow();
  session_.leave_busy();
}

void MainWindowLogic::showCheatView() {
  if (view_ == View::Cheat) return;
  view_ = View::Cheat;
  // The statistics panels still describe the save view's rows.
  list(4).clear();
  list(5).clear();
  refreshCartridgePane();
  refreshPcPane();
  rollout_->refresh();
  ctx_.surface.redrawWindow();
}

void MainWindowLogic::deleteSelection() {
  if (view_ == View::Cheat && activePane_ == Pane::Pc) {
    if (pcCheats_.deleteSelected(list(1))) recordChange(EditedList::Pc);
    list(4).clear();
  } else if (view_ == View::Cheat && activePane_ == Pane::Cartridge) {
    if (cartridgeCheats_.deleteSelected(list(2))) {
      list(5).clear();
      recordChange(EditedList::Cartridge);
    }
  } else if (view_ == View::Save && activePane_ == Pane::Pc) {
    saveLibrary_.deleteSelected();
    showDetails(Pane::Pc);
  }
}

void MainWindowLogic::editSelection() {
  if (view_ == View::Save) {
    if (activePane_ != Pane::Pc) return;
    const std::vector<uint32_t> saves = saveLibrary_.selectedSaves();
    if (saves.empty()) return;
    if (saves.size() > 1) {
      ctx_.ui.messageBox(kEditOneSaveMessage, "Error", MessageIcon::Stop, MessageButtons::Ok);
      return;
    }
    saveLibrary_.editSave(saves.front());
    return;
  }
  if (activePane_ == Pane::Web) return;
  const bool cartridgePane = activePane_ == Pane::Cartridge;
  cheats::CheatDatabase& database = cartridgePane ? cartridgeCheats_ : pcCheats_;
  platform::ListView& pane = list(cartridgePane ? 2 : 1);
  cheats::Selection selection;
  database.selectedRows(pane, kEditableKinds, selection);
  if (selection.Count() == 0) return;
  if (selection.Count() > 1) {
    ctx_.ui.messageBox(kEditOneItemMessage, "Error", MessageIcon::Stop, MessageButtons::Ok);
    return;
  }
  const ListRows before = snapshotRows(database);
  const bool changed = database.editRow(static_cast<int>(selection.At(0)));
  database.refreshList(pane);
  if (!changed) return;
  recordChange(cartridgePane ? EditedList::Cartridge : EditedList::Pc);
  // The edited row stays selected where it now stands (a renamed game moves to its sorted
  // place), and its details show its new text.
  const int edited = editedRow(before, database);
  if (edited >= 0 && database.At(static_cast<uint32_t>(edited)).listPosition() != cheats::kNotShown) {
    const auto position = static_cast<int>(database.At(static_cast<uint32_t>(edited)).listPosition());
    pane.setSelected(position, true);
    pane.ensureVisible(position);
  }
  showDetails(activePane_);
}

void MainWindowLogic::saveToCartridge() {
  if (!idle()) return;
  const cartridge::SaveResult result = services_.save_to_cartridge();
  button12Lit_ = false;
  ctx_.surface.redrawButton(12);
  if (!result.written) return;
  // What was written is where the list's history begins.
  history_.reset(EditedList::Cartridge, snapshotRows(cartridgeCheats_));
  int games = 0;
  for (uint32_t i = 0; i < cartridgeCheats_.Count(); ++i) games += cartridgeCheats_.At(i).is(cheats::KindGame) ? 1 : 0;
  ctx_.surface.showNotice(writtenNotice(games, session_.cheat_memory_percent, !cartridgeImageStored()));
}

void MainWindowLogic::close() {
  // A close while a command runs would ask mid-transfer and then not close.
  if (!idle() || ended_) return;
  services_.confirm_save_changes();
  if (quitAfterFlash_) {
    finishCommand();
    return;
  }
  // An OK whose write failed keeps the changes, and so the window.
  if (session_.modified || !idle()) return;
  endWindow();
}

void MainWindowLogic::closeRequested() {
  whenIdle([this] { close(); });
}

void MainWindowLogic::trayOpen() { ctx_.surface.showWindow(); }

void MainWindowLogic::trayClose() {
  whenIdle([this] { endWindow(); });
}

void MainWindowLogic::endWindow() {
  if (ended_) return;
  ended_ = true;
  deferred_.clear();
  ctx_.surface.endWindow();
}

void MainWindowLogic::panePressed(Pane pane, std::optional<int> row) {
  activePane_ = pane;
  const std::vector<int> selection = list(static_cast<int>(pane) + 1).selectedRows();
  const bool rowSelected = row && std::find(selection.begin(), selection.end(), *row) != selection.end();
  drag_->press(pane, row, rowSelected, selection);
  if (view_ == View::Save && pane == Pane::Web) {
    saveLibrary_.showDetails(list(4));
    list(5).clear();
    list(6).clear();
    rollout_->showSaveDetails(row);
    return;
  }
  showDetails(pane);
}

void MainWindowLogic::showDetails(Pane pane) {
  if (view_ == View::Save) {
    if (pane == Pane::Pc) saveLibrary_.showDetails(list(4));
    if (pane != Pane::Web) list(5).clear();
    if (pane == Pane::Web) {
      // The web save's details follow the row selected.
      const std::vector<int> selected = list(3).selectedRows();
      list(6).clear();
      if (selected.size() == 1) rollout_->showSaveDetails(selected.front());
    }
    return;
  }
  cheats::CheatDatabase& database =
      pane == Pane::Pc ? pcCheats_ : pane == Pane::Cartridge ? cartridgeCheats_ : webCheats_;
  platform::ListView& paneList = list(static_cast<int>(pane) + 1);
  platform::ListView& stats = list(static_cast<int>(pane) + 4);
  const std::vector<int> selected = paneList.selectedRows();
  // Whatever the selection no longer is, the panel no longer describes.
  stats.clear();
  if (selected.size() != 1) return;
  const int index = database.rowAtListPosition(static_cast<uint32_t>(selected.front()));
  if (index < 0) return;
  for (const std::string& line : database.describeRow(index)) stats.append(line, 0);
}

void MainWindowLogic::paneDoubleClicked(Pane pane, int row, HitPart part) {
  if (!idle() || row < 0) return;
  if (view_ == View::Save && pane == Pane::Web) return;
  const auto position = static_cast<uint32_t>(row);
  activePane_ = pane;
  switch (pane) {
    case Pane::Pc:
      if (view_ == View::Cheat) {
        if (pcCheats_.activateRow(position, false, list(1))) recordChange(EditedList::Pc);
      } else if (part != HitPart::Other) {
        saveLibrary_.activateRow(position);
      }
      break;
    case Pane::Cartridge:
      if (!session_.connected) {
        if (session_.try_enter_busy()) return;
        refreshCartridgePane();
        session_.leave_busy();
        finishCommand();
        return;
      }
      if (view_ == View::Cheat && cartridgeCheats_.activateRow(position, true, list(2))) {
        recordChange(EditedList::Cartridge);
      }
      break;
    case Pane::Web:
      webCheats_.activateRow(position, false, list(3));
      break;
  }
}

void MainWindowLogic::deleteKey() { pressButton(8); }

void MainWindowLogic::filesDropped(Pane pane, const std::vector<std::filesystem::path>& files) {
  // Only the cartridge pane takes files; a drop while the cable is in use would put a second
  // operation on its byte stream.
  if (pane != Pane::Cartridge || files.empty() || !idle()) return;
  if (files.size() == 1) {
    // Only a regular file is read: a folder, a pipe or a device would hang or send nothing.
    std::error_code ec;
    if (!std::filesystem::is_regular_file(files.front(), ec)) {
      ctx_.ui.messageBox(multibootRefusal(files.front()), "Error", MessageIcon::Stop, MessageButtons::Ok);
      return;
    }
  }
  if (session_.try_enter_busy()) return;
  cartridge::dropMultibootFiles(ctx_.link, ctx_.ui, files);
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::statusTick() {
  const bool lit = blink_.tick(session_.modified);
  // Drawn again only when its look changes.
  if (lit == button12Lit_) return;
  button12Lit_ = lit;
  ctx_.surface.redrawButton(12);
}

void MainWindowLogic::panelTick() {
  switch (slide_.step()) {
    case SlideEvent::None:
      return;
    case SlideEvent::Moved:
    case SlideEvent::Closing:
      ctx_.surface.placePanel(slide_.offset(), true);
      return;
    case SlideEvent::Opened:
      ctx_.surface.placePanel(slide_.offset(), true);
      if (idle()) rollout_->refresh();
      return;
    case SlideEvent::Closed:
      ctx_.surface.placePanel(slide_.offset(), false);
      return;
  }
}

void MainWindowLogic::afterSearchTask() {
  if (!signOutAfterSearch_ || rollout_->searchPending()) return;
  signOutAfterSearch_ = false;
  rollout_->signOut();
  list(3).clear();
  list(6).clear();
  ctx_.surface.showSearching(false);
}

bool MainWindowLogic::dragging() const { return drag_->dragging(); }

std::optional<Pane> MainWindowLogic::dragSource() const { return drag_->source(); }

const std::vector<int>& MainWindowLogic::draggedRows() const { return drag_->rows(); }

void MainWindowLogic::pointerMoved(bool leftButtonHeld) { drag_->move(leftButtonHeld); }

void MainWindowLogic::paneReleased(std::optional<Pane> target) {
  if (!drag_->dragging()) return;
  const Pane source = *drag_->source();
  if (!target) {
    drag_->end();
    return;
  }
  const DropAction action = dropAction(source, *target, view_);
  if (action == DropAction::None) {
    drag_->end();
    return;
  }
  // A drop while a command runs is ignored; the drag ends at the next move without the button.
  if (!idle()) return;
  // The list may have changed its selection while the button was held: the rows dragged are
  // those selected when the drag began.
  platform::ListView& sourceList = list(static_cast<int>(source) + 1);
  sourceList.clearSelection();
  for (int row : drag_->rows()) sourceList.setSelected(row, true);
  drag_->end();
  runDrop(source, action);
}

void MainWindowLogic::runDrop(Pane /*source*/, DropAction action) {
  switch (action) {
    case DropAction::DownloadToPc:
    case DropAction::DownloadToCartridge:
      // The download takes the busy flag itself.
      savesDownloaded_ = 0;
      downloadWentToCartridge_ = false;
      rollout_->downloadSaves(action == DropAction::DownloadToCartridge, action == DropAction::DownloadToPc);
      if (savesDownloaded_ > 0) ctx_.surface.showNotice(downloadedSavesNotice(savesDownloaded_, downloadWentToCartridge_));
      finishCommand();
      return;
    default:
      break;
  }
  if (session_.try_enter_busy()) return;
  switch (action) {
    case DropAction::CopyToCartridge:
      copyToCartridgeBody();
      break;
    case DropAction::CopyToPc:
      copyToPcBody();
      break;
    case DropAction::CopyWebToPc:
      copyToPc(webCheats_, list(3), true);
      break;
    case DropAction::CopyWebToCartridge:
      copyToCartridge(webCheats_, list(3), true);
      break;
    default:
      break;
  }
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::cableRemoved(const platform::UsbDeviceInfo& device) {
  whenIdle([this, device] {
    services_.cable_removed(device);
    ctx_.surface.redrawWindow();
  });
}

void MainWindowLogic::refreshPcPane() {
  app::createDataFolders(dataRoot_);
  if (view_ == View::Cheat) {
    files_.openPcDatabase();
    history_.reset(EditedList::Pc, snapshotRows(pcCheats_));
  } else {
    saveLibrary_.build();
    saveLibrary_.openGroupOfInsertedGame(true, true);
    saveLibrary_.refreshList();
  }
}

void MainWindowLogic::refreshCartridgePane() {
  services_.refresh_cartridge_pane();
  if (view_ == View::Cheat) history_.reset(EditedList::Cartridge, snapshotRows(cartridgeCheats_));
  ctx_.surface.redrawMemoryBar();
}

bool MainWindowLogic::showCartridgeSave() {
  if (view_ != View::Save) return false;
  saveLibrary_.showCartridgeSave(list(2));
  return true;
}

bool MainWindowLogic::cartridgeImageStored() const {
  const std::vector<uint8_t>& body = cartridgeCheats_.currentImage;
  return !body.empty() && !cheats::CheatImage::parse(body, cheats::CountWidth::OneByte).empty();
}

bool MainWindowLogic::productPageSet() const { return !ctx_.settings.get(kProductPageSetting).empty(); }

std::string MainWindowLogic::signedInUser() const { return rollout_->signedIn() ? ctx_.logon.userName : std::string(); }

void MainWindowLogic::recordChange(EditedList list) {
  cheats::CheatDatabase& database = list == EditedList::Pc ? pcCheats_ : cartridgeCheats_;
  history_.record(list, snapshotRows(database));
  if (list == EditedList::Cartridge) session_.modified = history_.modified(EditedList::Cartridge);
}

void MainWindowLogic::undo() { applyHistoryStep(false); }

void MainWindowLogic::redo() { applyHistoryStep(true); }

void MainWindowLogic::applyHistoryStep(bool redo) {
  // The lists of the history are shown only in the cheat view.
  if (view_ != View::Cheat || ended_ || session_.try_enter_busy()) return;
  EditedList edited{};
  ListRows rows;
  if (redo ? history_.redo(edited, rows) : history_.undo(edited, rows)) {
    const bool cartridge = edited == EditedList::Cartridge;
    cheats::CheatDatabase& database = cartridge ? cartridgeCheats_ : pcCheats_;
    restoreRows(database, rows);
    database.refreshList(list(cartridge ? 2 : 1));
    list(cartridge ? 5 : 4).clear();
    if (cartridge) session_.modified = history_.modified(EditedList::Cartridge);
    ctx_.surface.redrawWindow();
  }
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::selectionMoved(Pane pane) {
  if (ended_) return;
  showDetails(pane);
}

void MainWindowLogic::keyPressed(Pane pane, KeyCommand command) {
  if (ended_) return;
  activePane_ = pane;
  switch (command) {
    case KeyCommand::Open:
    case KeyCommand::Close:
      openOrCloseSelected(pane, command);
      return;
    case KeyCommand::NextPane:
    case KeyCommand::PreviousPane:
      nextPane(command == KeyCommand::PreviousPane);
      return;
    case KeyCommand::Delete:
      pressButton(8);
      return;
    case KeyCommand::Edit:
      pressButton(9);
      return;
    case KeyCommand::Write:
      pressButton(12);
      return;
    case KeyCommand::Copy:
      copiedFrom_ = pane;
      return;
    case KeyCommand::Paste:
      paste(pane);
      return;
    case KeyCommand::Undo:
      undo();
      return;
    case KeyCommand::Redo:
      redo();
      return;
    case KeyCommand::MoveUp:
    case KeyCommand::MoveDown:
    case KeyCommand::None:
      return;
  }
}

void MainWindowLogic::openOrCloseSelected(Pane pane, KeyCommand command) {
  if (!idle() || session_.try_enter_busy()) return;
  const bool open = command == KeyCommand::Open;
  platform::ListView& paneList = list(static_cast<int>(pane) + 1);
  if (view_ == View::Save) {
    if (pane == Pane::Pc) {
      if (open) {
        openSelectedGroup(saveLibrary_, paneList);
      } else {
        closeSelectedGroup(saveLibrary_, paneList);
      }
    }
  } else {
    cheats::CheatDatabase& database =
        pane == Pane::Pc ? pcCheats_ : pane == Pane::Cartridge ? cartridgeCheats_ : webCheats_;
    // Adding to the cartridge's list needs the cartridge, as the double click does.
    const bool mayAdd = pane == Pane::Pc || (pane == Pane::Cartridge && session_.connected);
    if (open) {
      if (openSelectedRow(database, paneList, pane == Pane::Cartridge, mayAdd)) {
        if (pane != Pane::Web) recordChange(pane == Pane::Pc ? EditedList::Pc : EditedList::Cartridge);
      }
    } else {
      closeSelectedRow(database, paneList);
    }
    showDetails(pane);
  }
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::nextPane(bool backwards) {
  // The web pane is one of them while the panel is open.
  std::vector<Pane> panes{Pane::Pc, Pane::Cartridge};
  if (slide_.panelOpen()) panes.push_back(Pane::Web);
  size_t at = 0;
  while (at < panes.size() && panes[at] != activePane_) ++at;
  const size_t count = panes.size();
  at = at >= count ? 0 : (backwards ? at + count - 1 : at + 1) % count;
  activePane_ = panes[at];
  ctx_.surface.focusPane(static_cast<int>(activePane_));
}

void MainWindowLogic::paste(Pane target) {
  if (!copiedFrom_ || *copiedFrom_ == target || !idle()) return;
  const Pane source = *copiedFrom_;
  // A pane that is hidden (the web pane after the panel closed) has nothing to give.
  if (source == Pane::Web && !slide_.panelOpen()) return;
  const DropAction action = dropAction(source, target, view_);
  if (action == DropAction::None) return;
  runDrop(source, action);
}

}  // namespace tovrik::window
