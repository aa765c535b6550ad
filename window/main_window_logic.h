#pragma once
// MainWindowLogic: everything the main window decides, without a toolkit. It holds the working
// state of a run (the cheat panes, the cartridge session and services, the save library, the
// online panel, the view) and carries out every command: the thirteen buttons (each row of
// window/command_table.h names its handler below), the panel's buttons, the clicks, double
// clicks and drops on the panes, the Delete key, the tray's Open and Close, a close asked for
// by the desktop, the status and slide ticks, a cable removal, and the start-up and shut-down
// sequences. The shell forwards its events here and draws what it is told to.
//
// Events that arrive while a command runs (a progress step lets the event loop run) are
// ignored when they are commands, and kept for later when they must not be lost: a cable
// removal, a close, a posted search result. They run as soon as the busy flag and the cable's
// in-use mark are free again.

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/application.h"
#include "cartridge/cartridge_services.h"
#include "cartridge/cartridge_session.h"
#include "cartridge/save_link_cartridge.h"
#include "platform/ui.h"
#include "saves/save_library.h"
#include "window/cheat_panes.h"
#include "window/deferred_tasks.h"
#include "window/keyboard_map.h"
#include "window/list_history.h"
#include "window/online_panel.h"
#include "window/status_blink.h"
#include "window/window_controls.h"
#include "window/window_surface.h"

namespace tovrik::link {
class CartridgeLink;
}
namespace tovrik::platform {
class ListView;
class SecretStore;
class SettingsStore;
struct UsbDeviceInfo;
}  // namespace tovrik::platform

namespace tovrik::window {

inline constexpr std::string_view kWindowTitle = "Tessaly GBA";
inline constexpr std::string_view kEditOneItemMessage = "Please select only one item to edit";
inline constexpr std::string_view kEditOneSaveMessage = "Please select only one save to edit";
// The setting that holds the product page button 3 opens; without it the button does nothing.
inline constexpr std::string_view kProductPageSetting = "ProductPage";
// The line written when the program is ended from outside with cartridge edits not written.
inline constexpr std::string_view kUnsavedChangesDroppedLine =
    "Tovrik: the changes to the cartridge's cheat list were not written to the cartridge\n";

struct MainWindowContext {
  platform::Ui& ui;
  platform::SettingsStore& settings;
  platform::SecretStore& secrets;
  app::LogonDetails& logon;
  link::CartridgeLink& link;
  WindowSurface& surface;
  // lists[i] is List i + 1: the PC, cartridge and web panes, then their statistics panels.
  std::array<platform::ListView*, kListCount> lists{};
  skinning::SkinPoint panelClosedOffset{};
  skinning::SkinPoint panelOpenOffset{};
  // The folder the data folders hang below; the working directory when empty.
  std::filesystem::path dataRoot{};
  cartridge::ProgressDisplay* progress = nullptr;
  online::ProgressWindow* onlineProgress = nullptr;
  // Runs after every command that may have talked to the cartridge (the virtual cartridge's
  // state is kept then).
  std::function<void()> afterCommand{};
  // Where the line about dropped cartridge edits goes (stderr in the program).
  std::function<void(std::string_view)> printLine{};
  // The try-it-out mode (see OnlinePanelContext::tryItOut).
  bool tryItOut = false;
};

class DragModel;
enum class DropAction;

class MainWindowLogic final : private PanelOwner {
 public:
  explicit MainWindowLogic(MainWindowContext context);
  ~MainWindowLogic() override;
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  // Start-up: the presence scan, the data folders, then `applySkin` (the shell reads the layout
  // into its controls there), the cable, and both panes read under the busy flag.
  void initialise(const std::function<void()>& applySkin = {});
  // Shut-down after the shell stopped its status timer: the PC database saved in the cheat
  // view, the console's screen handed back, the cable closed.
  void shutDown();
  // The program is ended from outside (a signal, the session ending): the orderly shut-down
  // without questions; cartridge edits not yet written are dropped with one line.
  void terminate();

  // A released picture button: its row of the command table says how it takes the busy guard
  // and which of the handlers below runs.
  void pressButton(Button button);
  // A released button of the online panel. True when the panel closes, so that its buttons go
  // back to their normal pictures.
  bool pressPanelButton(PanelButton button);

  // The buttons' handlers, one per row of the command table.
  void copyToCartridge();
  void copyToPc();
  void openProductPage();
  void toggleInternet();
  void hideToTray();
  void showSaveView();
  void showCheatView();
  void deleteSelection();
  void editSelection();
  void showAbout();
  void switchCartridge();
  void saveToCartridge();
  void close();

  // A close asked for by the desktop (the window manager's close): button 13's path. A close
  // while a command runs happens when it has ended.
  void closeRequested();
  // The tray menu.
  void trayOpen();
  void trayClose();

  // The left button went down on a pane (after the list's own selection handling), on `row`
  // or on no row. A press on a selected row starts a drag of the pane's selection.
  void panePressed(Pane pane, std::optional<int> row);
  // The pointer moved over a pane or the window, with or without the left button.
  void pointerMoved(bool leftButtonHeld);
  // The left button came up over `target` (none: over no pane): the drop of a drag.
  void paneReleased(std::optional<Pane> target);
  bool dragging() const;
  const std::vector<int>& draggedRows() const;
  // The pane a drag under way started in.
  std::optional<Pane> dragSource() const;
  void paneDoubleClicked(Pane pane, int row, HitPart part);
  void deleteKey();
  // Whether a pane takes these files if they are dropped on it (the shell asks while they are
  // dragged over it).
  bool takesFiles(Pane pane, const std::vector<std::filesystem::path>& files) const;
  // Files dropped on a pane: cheat files on the PC or cartridge pane of the cheat view add
  // their games; other files on the cartridge pane are a multiboot game.
  void filesDropped(Pane pane, const std::vector<std::filesystem::path>& files);

  // A key of the window's keyboard map pressed in `pane`.
  void keyPressed(Pane pane, KeyCommand command);
  // The selection of `pane` changed (by the pointer, the keys or a command): its details panel
  // shows the selection.
  void selectionMoved(Pane pane);
  // Ctrl+Z and Ctrl+Shift+Z: the last change to the PC or the cartridge list taken back, or made
  // again. Nothing in the save view.
  void undo();
  void redo();

  // The 250 ms status tick: button 12's blink.
  void statusTick();
  // The 20 ms slide tick, while panelTimerRunning().
  void panelTick() { panel_.tick(); }
  bool panelTimerRunning() const { return panel_.timerRunning(); }

  // A device removal noticed by the bus (on the user-interface thread).
  void cableRemoved(const platform::UsbDeviceInfo& device);
  // Runs `task` now when no command runs, else as soon as the running one has ended.
  void whenIdle(std::function<void()> task) override;

  // What the shell draws.
  View view() const { return view_; }
  Pane activePane() const { return activePane_; }
  bool buttonLit(Button button) const { return button == Button::SaveToCartridge && blink_.lit(); }
  int indicatorState() const { return view_ == View::Save ? 1 : 0; }
  uint32_t memoryPercent() const { return session_.cheat_memory_percent; }
  // Whether the cheat image on the cartridge holds a game (its figure may still round to 0 %).
  bool cartridgeImageStored();
  // Whether button 3 has a page to open.
  bool productPageSet() const;
  // The user signed in to the online database; empty when no one is.
  std::string signedInUser();
  bool panelOpen() const { return panel_.open(); }
  bool windowEnded() const { return ended_; }

  cartridge::CartridgeSession& session() { return session_; }
  cheats::CheatDatabase& pcCheats() { return cheats_.pc(); }
  cheats::CheatFiles& cheatFiles() { return cheats_.files(); }
  saves::SaveLibrary& saveLibrary() { return saveLibrary_; }
  online::CRollout& rollout() { return panel_.rollout(); }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }

 private:
  // PanelOwner
  bool inCheatView() const override { return view_ == View::Cheat; }
  bool idle() const override;
  void loadWebCache(platform::ListView& webPane) override { cheats_.files().openWebCache(webPane); }
  void savedToLibrary(std::string_view group) override;
  void restoredToCartridge() override { ++savesRestored_; }
  void refreshAfterSave() override;

  platform::ListView& list(List which) { return *ctx_.lists[static_cast<size_t>(which) - 1]; }
  void runDeferred();
  void finishCommand();

  // Copies the cheats selected in pane `from` to pane `to`, in the cheat view.
  void copyCheats(Pane from, Pane to);
  void endWindow();

  void refreshPcPane();
  void refreshCartridgePane();
  bool showCartridgeSave();
  // Before WRITE flashes a pending firmware: true installs it now.
  bool confirmFirmware(const cartridge::FirmwareOffer& offer);

  // The list's rows after a change are a step of the history; the cartridge's modified mark
  // follows it.
  void recordChange(Pane pane);
  void applyHistoryStep(bool redo);
  void showDetails(Pane pane);
  void openOrCloseSelected(Pane pane, KeyCommand command);
  void nextPane(bool backwards);
  void paste(Pane target);
  void runDrop(DropAction action);

  MainWindowContext ctx_;
  std::filesystem::path dataRoot_;
  View view_ = View::Cheat;
  Pane activePane_ = Pane::Pc;
  bool ended_ = false;
  bool quitAfterFlash_ = false;

  CheatPanes cheats_;
  cartridge::CartridgeSession session_;
  cartridge::CartridgeServices services_;
  cartridge::SaveLinkCartridge saveCartridge_;
  saves::SaveLibrary saveLibrary_;
  // Before the panel, whose posted results may wait in it.
  DeferredTasks deferred_;
  OnlinePanel panel_;
  std::unique_ptr<DragModel> drag_;
  StatusBlink blink_;
  ListHistory history_;
  // The pane whose selection Ctrl+C took: Ctrl+V copies its selection then.
  std::optional<Pane> copiedFrom_;
  // Saves a download stored in the library.
  int savesDownloaded_ = 0;
  int savesRestored_ = 0;
};

}  // namespace tovrik::window
