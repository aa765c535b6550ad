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
#include "window/cheat_file_drop.h"
#include "window/command_table.h"
#include "window/drag_model.h"
#include "window/firmware_question.h"
#include "window/notice.h"
#include "window/pane_keys.h"

namespace tovrik::window {
namespace {

using platform::MessageButtons;
using platform::MessageIcon;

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
    if (row.is(cheats::kRealKinds)) ++held[{row.flags & cheats::kRealKinds, row.text}];
  }
  for (uint32_t i = 0; i < after.Count(); ++i) {
    const cheats::CheatRow& row = after.At(i);
    if (!row.is(cheats::kRealKinds)) continue;
    int& count = held[{row.flags & cheats::kRealKinds, row.text}];
    if (count == 0) return static_cast<int>(i);
    --count;
  }
  return -1;
}

int rowsOfKind(cheats::CheatDatabase& database, cheats::RowFlags kind) {
  int count = 0;
  for (uint32_t i = 0; i < database.Count(); ++i) count += database.At(i).is(kind) ? 1 : 0;
  return count;
}

// The list of the history a pane shows in the cheat view.
EditedList editedList(Pane pane) { return pane == Pane::Cartridge ? EditedList::Cartridge : EditedList::Pc; }

std::string multibootRefusal(const std::filesystem::path& file) {
  return "Unable to upload multiboot game\n" + file.string() + " is not a game file";
}

}  // namespace

MainWindowLogic::MainWindowLogic(MainWindowContext context)
    : ctx_(std::move(context)),
      dataRoot_(ctx_.dataRoot.empty() ? workingDirectory() : ctx_.dataRoot),
      cheats_(dataRoot_, ctx_.ui, list(List::Pc)),
      services_(session_,
                cartridge::CartridgeEnvironment{
                    ctx_.link, ctx_.ui, ctx_.settings, list(List::Cartridge), list(List::CartridgeStatistics),
                    cheats_.cartridge(), ctx_.progress, [this] { ctx_.surface.redrawMemoryBar(); },
                    [this] { ctx_.surface.redrawWindow(); }, [this] { quitAfterFlash_ = true; },
                    [this] { return showCartridgeSave(); }, dataRoot_,
                    [this](const cartridge::FirmwareOffer& offer) { return confirmFirmware(offer); }}),
      saveCartridge_(ctx_.link.gba, ctx_.ui, ctx_.progress),
      saveLibrary_(dataRoot_, ctx_.ui, list(List::Pc), saveCartridge_, &ctx_.settings),
      panel_(OnlinePanelContext{ctx_.ui, ctx_.settings, ctx_.secrets, ctx_.logon, ctx_.surface, list(List::Web),
                                list(List::WebStatistics), ctx_.panelClosedOffset, ctx_.panelOpenOffset, dataRoot_,
                                ctx_.onlineProgress, session_, saveCartridge_, ctx_.tryItOut},
             *this),
      drag_(std::make_unique<DragModel>()) {}

MainWindowLogic::~MainWindowLogic() = default;

void MainWindowLogic::initialise(const std::function<void()>& applySkin) {
  session_.cable_present = ctx_.link.port.scan_for_adapter();
  // A data root named on the command line may not exist yet; the first save needs its folders.
  std::error_code ec;
  std::filesystem::create_directories(dataRoot_, ec);
  app::createDataFolders(dataRoot_);
  if (applySkin) applySkin();
  services_.createDeviceLink();
  session_.busy = true;
  refreshPcPane();
  refreshCartridgePane();
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::shutDown() {
  if (view_ == View::Cheat) cheats_.files().savePcDatabase();
  services_.shutDown();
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
  if (ended_) return;
  if (idle()) {
    task();
    runDeferred();
  } else {
    deferred_.add(std::move(task));
  }
}

void MainWindowLogic::runDeferred() {
  deferred_.run([this] { return idle() && !ended_; });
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

void MainWindowLogic::pressButton(Button button) {
  const int number = buttonNumber(button);
  if (number < 1 || number > kButtonCount || ended_) return;
  const ButtonCommand& command = commandOf(button);
  switch (command.busy) {
    case BusyRule::LateGuard:
    case BusyRule::OwnGuard:
      (this->*command.handler)();
      finishCommand();
      return;
    case BusyRule::None:
      (this->*command.handler)();
      return;
    case BusyRule::Guard:
      break;
  }
  if (session_.try_enter_busy()) return;
  (this->*command.handler)();
  session_.leave_busy();
  finishCommand();
}

bool MainWindowLogic::pressPanelButton(PanelButton button) {
  switch (button) {
    case PanelButton::Logon:
      panel_.configureLogon();
      return false;
    case PanelButton::Search:
      panel_.search();
      return false;
    case PanelButton::Close:
    case PanelButton::SecondClose:
      // A panel with a search on its way stays open.
      if (panel_.rollout().searchPending()) return false;
      pressButton(Button::Internet);
      return true;
  }
  return false;
}

void MainWindowLogic::copyToCartridge() {
  if (view_ == View::Save) {
    saves::SaveOutcome restored;
    const bool done = saveLibrary_.restoreToCartridge(&restored);
    refreshCartridgePane();
    if (done) ctx_.surface.showNotice(restoredNotice(restored.saveName, restored.keptName));
  } else {
    copyCheats(Pane::Pc, Pane::Cartridge);
  }
}

void MainWindowLogic::copyToPc() {
  if (view_ == View::Save) {
    saves::SaveOutcome backedUp;
    if (session_.connected && saveLibrary_.backupToPc(&backedUp)) {
      ctx_.surface.showNotice(backedUpNotice(backedUp.title, backedUp.saveName));
    }
  } else {
    copyCheats(Pane::Cartridge, Pane::Pc);
  }
}

void MainWindowLogic::copyCheats(Pane from, Pane to) {
  if (!session_.connected) return;
  const bool toCartridge = to == Pane::Cartridge;
  if (!cheats::CheatDatabase::copySelection(session_.connected, cheats_.of(from), list(paneList(from)), cheats_.of(to),
                                            list(paneList(to)),
                                            {.addPlaceholders = from == Pane::Web, .cartridgeLimits = toCartridge})) {
    return;
  }
  recordChange(to);
  ctx_.surface.redrawWindow();
}

void MainWindowLogic::openProductPage() {
  // The address is handed to the desktop as one argument, never to a shell.
  const std::string page = ctx_.settings.get(kProductPageSetting);
  if (!page.empty()) ctx_.surface.openUrl(page);
}

void MainWindowLogic::toggleInternet() { panel_.toggle(); }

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
  cheats_.files().savePcDatabase();
  services_.confirm_save_changes();
  if (quitAfterFlash_) return;
  if (session_.try_enter_busy()) return;
  view_ = View::Save;
  for (List which : {List::Pc, List::Cartridge, List::PcStatistics, List::CartridgeStatistics, List::Web,
                     List::WebStatistics}) {
    list(which).clear();
  }
  refreshCartridgePane();
  refreshPcPane();
  ctx_.surface.redrawWindow();
  session_.leave_busy();
}

void MainWindowLogic::showCheatView() {
  if (view_ == View::Cheat) return;
  view_ = View::Cheat;
  // The statistics panels still describe the save view's rows.
  list(List::PcStatistics).clear();
  list(List::CartridgeStatistics).clear();
  refreshCartridgePane();
  refreshPcPane();
  panel_.rollout().refresh();
  ctx_.surface.redrawWindow();
}

void MainWindowLogic::deleteSelection() {
  if (view_ == View::Cheat && activePane_ == Pane::Pc) {
    if (cheats_.pc().deleteSelected(list(List::Pc))) recordChange(Pane::Pc);
    list(List::PcStatistics).clear();
  } else if (view_ == View::Cheat && activePane_ == Pane::Cartridge) {
    if (cheats_.cartridge().deleteSelected(list(List::Cartridge))) {
      list(List::CartridgeStatistics).clear();
      recordChange(Pane::Cartridge);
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
  cheats::CheatDatabase& database = cheats_.of(activePane_);
  platform::ListView& pane = list(paneList(activePane_));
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
  recordChange(activePane_);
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

void MainWindowLogic::showAbout() { ctx_.surface.showAbout(); }

// Only one cartridge is supported: there is nothing to switch to.
void MainWindowLogic::switchCartridge() {}

void MainWindowLogic::saveToCartridge() {
  if (!idle()) return;
  const cartridge::SaveResult result = services_.save_to_cartridge();
  blink_.darken();
  ctx_.surface.redrawButton(buttonNumber(Button::SaveToCartridge));
  if (!result.written) return;
  // What was written is where the list's history begins.
  cheats::CheatDatabase& written = cheats_.cartridge();
  history_.reset(EditedList::Cartridge, snapshotRows(written));
  ctx_.surface.showNotice(
      writtenNotice(rowsOfKind(written, cheats::KindGame), session_.cheat_memory_percent, !cartridgeImageStored()));
}

void MainWindowLogic::close() {
  // A close while a command runs would ask mid-transfer and then not close.
  if (!idle() || ended_) return;
  if (session_.modified) {
    // Cancel, Escape and closing the box keep the window and the changes.
    switch (ctx_.ui.messageBox(cartridge::kSaveChangesQuestion, "", MessageIcon::None,
                               MessageButtons::SaveDiscardCancel)) {
      case platform::MessageAnswer::Save:
        saveToCartridge();
        break;
      case platform::MessageAnswer::Discard:
        session_.modified = false;
        break;
      default:
        return;
    }
  }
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
  const std::vector<int> selection = list(paneList(pane)).selectedRows();
  const bool rowSelected = row && std::find(selection.begin(), selection.end(), *row) != selection.end();
  drag_->press(pane, row, rowSelected, selection);
  if (view_ == View::Save && pane == Pane::Web) {
    saveLibrary_.showDetails(list(List::PcStatistics));
    list(List::CartridgeStatistics).clear();
    list(List::WebStatistics).clear();
    panel_.rollout().showSaveDetails(row);
    return;
  }
  showDetails(pane);
}

void MainWindowLogic::showDetails(Pane pane) {
  if (view_ == View::Save) {
    if (pane == Pane::Pc) saveLibrary_.showDetails(list(List::PcStatistics));
    if (pane != Pane::Web) {
      list(List::CartridgeStatistics).clear();
      return;
    }
    // The web save's details follow the row selected.
    const std::vector<int> selected = list(List::Web).selectedRows();
    list(List::WebStatistics).clear();
    if (selected.size() == 1) panel_.rollout().showSaveDetails(selected.front());
    return;
  }
  // Whatever the selection no longer is, the panel no longer describes.
  if (list(paneList(pane)).selectedRows().size() != 1) list(statisticsList(pane)).clear();
  cheats_.describeSelection(pane, list(paneList(pane)), list(statisticsList(pane)));
}

void MainWindowLogic::paneDoubleClicked(Pane pane, int row, HitPart part) {
  if (!idle() || row < 0) return;
  if (view_ == View::Save && pane == Pane::Web) return;
  const auto position = static_cast<uint32_t>(row);
  activePane_ = pane;
  switch (pane) {
    case Pane::Pc:
      if (view_ == View::Cheat) {
        if (cheats_.pc().activateRow(position, false, list(List::Pc))) recordChange(Pane::Pc);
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
      if (view_ == View::Cheat && cheats_.cartridge().activateRow(position, true, list(List::Cartridge))) {
        recordChange(Pane::Cartridge);
      }
      break;
    case Pane::Web:
      cheats_.web().activateRow(position, false, list(List::Web));
      break;
  }
}

void MainWindowLogic::deleteKey() { pressButton(Button::Delete); }

bool MainWindowLogic::takesFiles(Pane pane, const std::vector<std::filesystem::path>& files) const {
  return paneTakesFiles(pane, view_, files);
}

void MainWindowLogic::filesDropped(Pane pane, const std::vector<std::filesystem::path>& files) {
  // A drop while the cable is in use would put a second operation on its byte stream.
  if (files.empty() || !idle()) return;
  // Cheat files in the cheat view add their games to the pane's list; any other file on the
  // cartridge pane is a multiboot game, and the other panes take none.
  if (view_ == View::Cheat && pane != Pane::Web && areCheatFiles(files)) {
    // What was added shows as the passing notice, as every other result does.
    const auto announce = [this](std::string_view added) { ctx_.surface.showNotice(added); };
    if (pane == Pane::Pc && addCheatFiles(files, cheats_.pc(), {.addPlaceholders = true}, "the PC database", ctx_.ui,
                                          ctx_.printLine, announce)) {
      cheats_.files().savePcDatabase();
      cheats_.pc().refreshList(list(List::Pc));
      // Written to the PC file at once: where the PC list's history begins.
      history_.reset(EditedList::Pc, snapshotRows(cheats_.pc()));
    }
    if (pane == Pane::Cartridge && session_.connected &&
        addCheatFiles(files, cheats_.cartridge(), {.addPlaceholders = true, .cartridgeLimits = true}, "the cartridge",
                      ctx_.ui, ctx_.printLine, announce)) {
      cheats_.cartridge().refreshList(list(List::Cartridge));
      recordChange(Pane::Cartridge);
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
  const bool wasLit = blink_.lit();
  // Drawn again only when its look changes.
  if (blink_.tick(session_.modified) == wasLit) return;
  ctx_.surface.redrawButton(buttonNumber(Button::SaveToCartridge));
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
  platform::ListView& sourceList = list(paneList(source));
  sourceList.clearSelection();
  for (int row : drag_->rows()) sourceList.setSelected(row, true);
  drag_->end();
  runDrop(action);
}

void MainWindowLogic::runDrop(DropAction action) {
  switch (action) {
    case DropAction::DownloadToPc:
    case DropAction::DownloadToCartridge:
      // The download takes the busy flag itself.
      savesDownloaded_ = 0;
      savesRestored_ = 0;
      panel_.rollout().downloadSaves(action == DropAction::DownloadToCartridge, action == DropAction::DownloadToPc);
      if (savesDownloaded_ > 0) ctx_.surface.showNotice(downloadedSavesNotice(savesDownloaded_, false));
      if (savesRestored_ > 0) ctx_.surface.showNotice(downloadedSavesNotice(savesRestored_, true));
      finishCommand();
      return;
    default:
      break;
  }
  if (session_.try_enter_busy()) return;
  switch (action) {
    case DropAction::CopyToCartridge:
      copyToCartridge();
      break;
    case DropAction::CopyToPc:
      copyToPc();
      break;
    case DropAction::CopyWebToPc:
      copyCheats(Pane::Web, Pane::Pc);
      break;
    case DropAction::CopyWebToCartridge:
      copyCheats(Pane::Web, Pane::Cartridge);
      break;
    default:
      break;
  }
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::cableRemoved(const platform::UsbDeviceInfo& device) {
  whenIdle([this, device] {
    services_.cableRemoved(device);
    ctx_.surface.redrawWindow();
  });
}

void MainWindowLogic::refreshAfterSave() {
  // The save library has just opened the downloaded game's group; only the cartridge pane is
  // read again, and the library's display redrawn, so that the group stays open.
  refreshCartridgePane();
  if (view_ == View::Save) saveLibrary_.refreshList();
}

void MainWindowLogic::savedToLibrary(std::string_view group) {
  saveLibrary_.afterWrite(group);
  ++savesDownloaded_;
}

void MainWindowLogic::refreshPcPane() {
  app::createDataFolders(dataRoot_);
  if (view_ == View::Cheat) {
    cheats_.files().openPcDatabase();
    history_.reset(EditedList::Pc, snapshotRows(cheats_.pc()));
  } else {
    saveLibrary_.build();
    saveLibrary_.openGroupOfInsertedGame(true, true);
    saveLibrary_.refreshList();
  }
}

void MainWindowLogic::refreshCartridgePane() {
  services_.refresh_cartridge_pane();
  if (view_ == View::Cheat) history_.reset(EditedList::Cartridge, snapshotRows(cheats_.cartridge()));
  ctx_.surface.redrawMemoryBar();
}

bool MainWindowLogic::confirmFirmware(const cartridge::FirmwareOffer& offer) {
  return ctx_.ui.messageBox(firmwareQuestion(offer), kFirmwareQuestionCaption, MessageIcon::Question,
                            MessageButtons::YesNo) == platform::MessageAnswer::Yes;
}

bool MainWindowLogic::showCartridgeSave() {
  if (view_ != View::Save) return false;
  saveLibrary_.showCartridgeSave(list(List::Cartridge));
  return true;
}

bool MainWindowLogic::cartridgeImageStored() {
  const std::vector<uint8_t>& body = cheats_.cartridge().currentImage;
  return !body.empty() && !cheats::CheatImage::parse(body, cheats::CountWidth::OneByte).empty();
}

bool MainWindowLogic::productPageSet() const { return !ctx_.settings.get(kProductPageSetting).empty(); }

std::string MainWindowLogic::signedInUser() {
  return panel_.rollout().signedIn() ? ctx_.logon.userName : std::string();
}

void MainWindowLogic::recordChange(Pane pane) {
  if (pane == Pane::Web) return;
  const EditedList edited = editedList(pane);
  history_.record(edited, snapshotRows(cheats_.of(pane)));
  if (edited == EditedList::Cartridge) session_.modified = history_.modified(EditedList::Cartridge);
}

void MainWindowLogic::undo() { applyHistoryStep(false); }

void MainWindowLogic::redo() { applyHistoryStep(true); }

void MainWindowLogic::applyHistoryStep(bool redo) {
  // The lists of the history are shown only in the cheat view.
  if (view_ != View::Cheat || ended_ || session_.try_enter_busy()) return;
  EditedList edited{};
  ListRows rows;
  if (redo ? history_.redo(edited, rows) : history_.undo(edited, rows)) {
    const Pane pane = edited == EditedList::Cartridge ? Pane::Cartridge : Pane::Pc;
    restoreRows(cheats_.of(pane), rows);
    cheats_.of(pane).refreshList(list(paneList(pane)));
    list(statisticsList(pane)).clear();
    if (pane == Pane::Cartridge) session_.modified = history_.modified(EditedList::Cartridge);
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
      pressButton(Button::Delete);
      return;
    case KeyCommand::Edit:
      pressButton(Button::Edit);
      return;
    case KeyCommand::Write:
      pressButton(Button::SaveToCartridge);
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
  platform::ListView& shown = list(paneList(pane));
  if (view_ == View::Save) {
    if (pane == Pane::Pc) {
      if (open) {
        openSelectedGroup(saveLibrary_, shown);
      } else {
        closeSelectedGroup(saveLibrary_, shown);
      }
    }
  } else {
    cheats::CheatDatabase& database = cheats_.of(pane);
    // Adding to the cartridge's list needs the cartridge, as the double click does.
    const bool mayAdd = pane == Pane::Pc || (pane == Pane::Cartridge && session_.connected);
    if (open) {
      if (openSelectedRow(database, shown, pane == Pane::Cartridge, mayAdd)) recordChange(pane);
    } else {
      closeSelectedRow(database, shown);
    }
    showDetails(pane);
  }
  session_.leave_busy();
  finishCommand();
}

void MainWindowLogic::nextPane(bool backwards) {
  // The web pane is one of them while the panel is open.
  std::vector<Pane> panes{Pane::Pc, Pane::Cartridge};
  if (panel_.open()) panes.push_back(Pane::Web);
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
  if (source == Pane::Web && !panel_.open()) return;
  const DropAction action = dropAction(source, target, view_);
  if (action == DropAction::None) return;
  runDrop(action);
}

}  // namespace tovrik::window
