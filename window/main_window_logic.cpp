#include "window/main_window_logic.h"

#include <algorithm>
#include <system_error>

#include "app/data_folders.h"
#include "cartridge/multiboot_upload.h"
#include "cheats/cheat_row.h"
#include "link/cartridge_link.h"
#include "platform/list_view.h"
#include "platform/settings_store.h"
#include "platform/usb_bus.h"
#include "window/cheat_file_drop.h"
#include "window/command_table.h"
#include "window/drag_model.h"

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
    saveLibrary_.restoreToCartridge();
    refreshCartridgePane();
  } else {
    copyToCartridge(pcCheats_, list(1), false);
  }
}

void MainWindowLogic::copyToPcBody() {
  if (view_ == View::Save) {
    if (session_.connected) saveLibrary_.backupToPc();
  } else {
    copyToPc(cartridgeCheats_, list(2), false);
  }
}

void MainWindowLogic::copyToCartridge(cheats::CheatDatabase& source, platform::ListView& sourceList, bool fromWeb) {
  if (!session_.connected) return;
  if (cheats::CheatDatabase::copySelection(session_.connected, source, sourceList, cartridgeCheats_, list(2),
                                           {.addPlaceholders = fromWeb, .cartridgeLimits = true})) {
    session_.modified = true;
    ctx_.surface.redrawWindow();
  }
}

void MainWindowLogic::copyToPc(cheats::CheatDatabase& source, platform::ListView& sourceList, bool fromWeb) {
  if (!session_.connected) return;
  if (cheats::CheatDatabase::copySelection(session_.connected, source, sourceList, pcCheats_, list(1),
                                           {.addPlaceholders = fromWeb, .cartridgeLimits = false})) {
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
    pcCheats_.deleteSelected(list(1));
    list(4).clear();
  } else if (view_ == View::Cheat && activePane_ == Pane::Cartridge) {
    if (cartridgeCheats_.deleteSelected(list(2))) {
      list(5).clear();
      session_.modified = true;
    }
  } else if (view_ == View::Save && activePane_ == Pane::Pc) {
    saveLibrary_.deleteSelected();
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
  const bool changed = database.editRow(static_cast<int>(selection.At(0)));
  database.refreshList(pane);
  if (changed && cartridgePane) session_.modified = true;
}

void MainWindowLogic::saveToCartridge() {
  if (!idle()) return;
  services_.save_to_cartridge();
  button12Lit_ = false;
  ctx_.surface.redrawButton(12);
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
  if (view_ == View::Save) {
    saveLibrary_.showDetails(list(4));
    list(5).clear();
    if (pane == Pane::Web) {
      list(6).clear();
      rollout_->showSaveDetails(row);
    }
    return;
  }
  cheats::CheatDatabase& database =
      pane == Pane::Pc ? pcCheats_ : pane == Pane::Cartridge ? cartridgeCheats_ : webCheats_;
  platform::ListView& paneList = list(static_cast<int>(pane) + 1);
  platform::ListView& stats = list(static_cast<int>(pane) + 4);
  const std::vector<int> selected = paneList.selectedRows();
  if (selected.size() != 1) return;
  const int index = database.rowAtListPosition(static_cast<uint32_t>(selected.front()));
  if (index < 0) return;
  stats.clear();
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
        pcCheats_.activateRow(position, false, list(1));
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
      if (view_ == View::Cheat && cartridgeCheats_.activateRow(position, true, list(2))) session_.modified = true;
      break;
    case Pane::Web:
      webCheats_.activateRow(position, false, list(3));
      break;
  }
}

void MainWindowLogic::deleteKey() { pressButton(8); }

void MainWindowLogic::filesDropped(Pane pane, const std::vector<std::filesystem::path>& files) {
  // A drop while the cable is in use would put a second operation on its byte stream.
  if (files.empty() || !idle()) return;
  // Cheat files in the cheat view add their games to the pane's list; any other file on the
  // cartridge pane is a multiboot game, and the other panes take none.
  if (view_ == View::Cheat && pane != Pane::Web && areCheatFiles(files)) {
    if (pane == Pane::Pc && addCheatFiles(files, pcCheats_, {.addPlaceholders = true}, "the PC database", ctx_.ui,
                                          ctx_.printLine)) {
      files_.savePcDatabase();
      pcCheats_.refreshList(list(1));
    }
    if (pane == Pane::Cartridge && session_.connected &&
        addCheatFiles(files, cartridgeCheats_, {.addPlaceholders = true, .cartridgeLimits = true}, "the cartridge",
                      ctx_.ui, ctx_.printLine)) {
      session_.modified = true;
      cartridgeCheats_.refreshList(list(2));
      ctx_.surface.redrawWindow();
    }
    return;
  }
  if (pane != Pane::Cartridge) return;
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
  switch (action) {
    case DropAction::DownloadToPc:
    case DropAction::DownloadToCartridge:
      // The download takes the busy flag itself.
      rollout_->downloadSaves(action == DropAction::DownloadToCartridge, action == DropAction::DownloadToPc);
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
  } else {
    saveLibrary_.build();
    saveLibrary_.openGroupOfInsertedGame(true, true);
    saveLibrary_.refreshList();
  }
}

void MainWindowLogic::refreshCartridgePane() {
  services_.refresh_cartridge_pane();
  ctx_.surface.redrawMemoryBar();
}

bool MainWindowLogic::showCartridgeSave() {
  if (view_ != View::Save) return false;
  saveLibrary_.showCartridgeSave(list(2));
  return true;
}

}  // namespace tovrik::window
