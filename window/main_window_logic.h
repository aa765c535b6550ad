#pragma once
// MainWindowLogic: everything the main window decides, without a toolkit. It owns the working
// state of a run (the three cheat databases, the cartridge session and services, the save
// library, the online panel's logic, the view) and carries out every command: the thirteen
// buttons, the clicks, double clicks and drops on the panes, the Delete key, the tray's Open
// and Close, a close asked for by the desktop, the status and slide ticks, a cable removal,
// and the start-up and shut-down sequences. The shell forwards its events here and draws what
// it is told to.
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
#include "cheats/cheat_database.h"
#include "cheats/cheat_files.h"
#include "online/rollout.h"
#include "online/session_rollout_host.h"
#include "platform/ui.h"
#include "saves/save_library.h"
#include "window/keyboard_map.h"
#include "window/list_history.h"
#include "window/panel_slide.h"
#include "window/status_blink.h"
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

enum class View { Save = 1, Cheat = 2 };
// A pane's source value: which database or library it shows.
enum class Pane { Pc = 0, Cartridge = 1, Web = 2 };

inline constexpr std::string_view kWindowTitle = "Tessaly GBA";
inline constexpr std::string_view kInternetFailedMessage = "Failed to establish internet connection";
inline constexpr std::string_view kCodesUnsupportedMessage =
    "Copying individual codes is unsupported.\nPlease select only games and cheats for transfer.";
inline constexpr std::string_view kCodesUnsupportedCaption = "Unsupported";
inline constexpr std::string_view kEditOneItemMessage = "Please select only one item to edit";
inline constexpr std::string_view kEditOneSaveMessage = "Please select only one save to edit";
// The setting that holds the product page button 3 opens; without it the button does nothing.
inline constexpr std::string_view kProductPageSetting = "ProductPage";
// The line written when the program is ended from outside with cartridge edits not written.
inline constexpr std::string_view kUnsavedChangesDroppedLine =
    "Tovrik: the changes to the cartridge's cheat list were not written to the cartridge\n";

// The part of a row a double click hit.
enum class HitPart { Icon, Label, Other };

struct MainWindowContext {
  platform::Ui& ui;
  platform::SettingsStore& settings;
  platform::SecretStore& secrets;
  app::LogonDetails& logon;
  link::CartridgeLink& link;
  WindowSurface& surface;
  // lists[i] is list i + 1: 1 the PC pane, 2 the cartridge pane, 3 the web pane, 4, 5 and 6
  // their statistics panels.
  std::array<platform::ListView*, 6> lists{};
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
};

class DragModel;
enum class DropAction;

class MainWindowLogic {
 public:
  explicit MainWindowLogic(MainWindowContext context);
  ~MainWindowLogic();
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

  // A released picture button, 1 to 13.
  void pressButton(int button);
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
  // Files dropped on a pane; only the cartridge pane takes them.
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
  void panelTick();
  bool panelTimerRunning() const { return slide_.timer() != SlideTimer::None; }

  // A device removal noticed by the bus (on the user-interface thread).
  void cableRemoved(const platform::UsbDeviceInfo& device);
  // Runs `task` now when no command runs, else as soon as the running one has ended.
  void whenIdle(std::function<void()> task);

  // What the shell draws.
  View view() const { return view_; }
  Pane activePane() const { return activePane_; }
  bool buttonLit(int button) const { return button == 12 && button12Lit_; }
  int indicatorState() const { return view_ == View::Save ? 1 : 0; }
  uint32_t memoryPercent() const { return session_.cheat_memory_percent; }
  // Whether the cheat image on the cartridge holds a game (its figure may still round to 0 %).
  bool cartridgeImageStored() const;
  // Whether button 3 has a page to open.
  bool productPageSet() const;
  // The user signed in to the online database; empty when no one is.
  std::string signedInUser() const;
  const ListHistory& history() const { return history_; }
  bool panelOpen() const { return slide_.panelOpen(); }
  skinning::SkinPoint panelOffset() const { return slide_.offset(); }
  bool windowEnded() const { return ended_; }

  cartridge::CartridgeSession& session() { return session_; }
  cheats::CheatDatabase& pcCheats() { return pcCheats_; }
  cheats::CheatDatabase& cartridgeCheats() { return cartridgeCheats_; }
  cheats::CheatDatabase& webCheats() { return webCheats_; }
  saves::SaveLibrary& saveLibrary() { return saveLibrary_; }
  online::CRollout& rollout() { return *rollout_; }
  const std::filesystem::path& dataRoot() const { return dataRoot_; }

 private:
  class RolloutUi;
  class WindowRolloutHost;

  platform::ListView& list(int number) { return *ctx_.lists[static_cast<size_t>(number - 1)]; }
  bool idle() const;
  void runDeferred();
  void finishCommand();

  void copyToCartridgeBody();
  void copyToPcBody();
  void copyToCartridge(cheats::CheatDatabase& source, platform::ListView& sourceList, bool fromWeb);
  void copyToPc(cheats::CheatDatabase& source, platform::ListView& sourceList, bool fromWeb);
  void afterSearchTask();
  void productPage();
  void internet();
  void hideToTray();
  void showSaveView();
  void showCheatView();
  void deleteSelection();
  void editSelection();
  void saveToCartridge();
  void close();
  void endWindow();

  void refreshPcPane();
  void refreshCartridgePane();
  bool showCartridgeSave();

  // The list's rows after a change are a step of the history; the cartridge's modified mark
  // follows it.
  void recordChange(EditedList list);
  void applyHistoryStep(bool redo);
  void showDetails(Pane pane);
  void openOrCloseSelected(Pane pane, KeyCommand command);
  void nextPane(bool backwards);
  void paste(Pane target);
  void runDrop(Pane source, DropAction action);

  MainWindowContext ctx_;
  std::filesystem::path dataRoot_;
  View view_ = View::Cheat;
  Pane activePane_ = Pane::Pc;
  bool button12Lit_ = false;
  bool ended_ = false;
  bool quitAfterFlash_ = false;

  cheats::CheatDatabase pcCheats_;
  cheats::CheatDatabase cartridgeCheats_;
  cheats::CheatDatabase webCheats_;
  cartridge::CartridgeSession session_;
  cartridge::CartridgeServices services_;
  cheats::CheatFiles files_;
  cartridge::SaveLinkCartridge saveCartridge_;
  saves::SaveLibrary saveLibrary_;
  std::unique_ptr<RolloutUi> rolloutUi_;
  std::unique_ptr<WindowRolloutHost> host_;
  std::unique_ptr<online::CRollout> rollout_;
  PanelSlide slide_;
  std::unique_ptr<DragModel> drag_;
  // Button 4 closed the panel while a search was on its way: the sign-out follows its answer.
  bool signOutAfterSearch_ = false;
  StatusBlink blink_;
  std::vector<std::function<void()>> deferred_;
  bool runningDeferred_ = false;
  ListHistory history_;
  // The pane whose selection Ctrl+C took: Ctrl+V copies its selection then.
  std::optional<Pane> copiedFrom_;
  // Saves the online panel stored in the library or wrote into the console during a download.
  int savesDownloaded_ = 0;
  bool downloadWentToCartridge_ = false;
};

}  // namespace tovrik::window
