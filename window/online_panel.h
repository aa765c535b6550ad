#pragma once
// OnlinePanel: the online panel as the main window holds it: the panel's logic (CRollout), its
// slide out from behind the window and back, and the sign-in and sign-out that open and close
// it. Button 4 and the panel's close buttons toggle it; a search result the worker posts runs
// only when the window is idle.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "app/application.h"
#include "cartridge/cartridge_session.h"
#include "online/rollout.h"
#include "saves/save_cartridge.h"
#include "window/panel_slide.h"
#include "window/window_surface.h"

namespace tovrik::window {

inline constexpr std::string_view kInternetFailedMessage = "Failed to establish internet connection";
inline constexpr std::string_view kSignInFirstMessage =
    "You are not signed in.\nPress the logon button to sign in, then search again.";

// What the panel asks of the window that holds it.
class PanelOwner {
 public:
  virtual ~PanelOwner() = default;
  virtual bool inCheatView() const = 0;
  // No command runs and the cable is not in use.
  virtual bool idle() const = 0;
  // Runs `task` now when idle, else as soon as the running command has ended.
  virtual void whenIdle(std::function<void()> task) = 0;
  virtual void loadWebCache(platform::ListView& webPane) = 0;
  // A downloaded save was stored in the library's `group`.
  virtual void savedToLibrary(std::string_view group) = 0;
  // A downloaded save was written into the console and read back whole.
  virtual void restoredToCartridge() = 0;
  // A downloaded save was written: the cartridge pane and, in the save view, the library again.
  virtual void refreshAfterSave() = 0;
};

struct OnlinePanelContext {
  platform::Ui& ui;
  platform::SettingsStore& settings;
  platform::SecretStore& secrets;
  app::LogonDetails& logon;
  WindowSurface& surface;
  platform::ListView& webPane;        // list 3
  platform::ListView& webStatistics;  // list 6
  skinning::SkinPoint closedOffset;
  skinning::SkinPoint openOffset;
  std::filesystem::path dataRoot;
  // Shown while downloads run; none shows nothing.
  online::ProgressWindow* progress = nullptr;
  cartridge::CartridgeSession& session;
  saves::SaveCartridge& saveCartridge;
  // The try-it-out mode: after a refused sign-in the logon dialog offers the demo user's
  // password (the one in the secret store) again, so that the demo can always be recovered.
  bool tryItOut = false;
};

class OnlinePanel {
 public:
  OnlinePanel(OnlinePanelContext context, PanelOwner& owner);
  ~OnlinePanel();
  OnlinePanel(const OnlinePanel&) = delete;
  OnlinePanel& operator=(const OnlinePanel&) = delete;

  // Button 4: an open panel signs out and slides shut; a closed one signs in and slides out, or
  // says that the connection failed.
  void toggle();
  // The panel's logon button: the logon dialog and a sign-in with what was typed.
  void configureLogon();
  // The panel's search button; without a session it says that the user must sign in first.
  void search();
  // The 20 ms slide tick.
  void tick();
  bool timerRunning() const { return slide_.timer() != SlideTimer::None; }
  bool open() const { return slide_.panelOpen(); }

  online::CRollout& rollout() { return *rollout_; }

 private:
  class PostingUi;
  class Host;

  void afterSearchTask();
  void emptyLists();
  // After a refused sign-in the dialog keeps the name and offers no password (the demo's own
  // in the try-it-out mode).
  void forgetRefusedPassword();

  OnlinePanelContext ctx_;
  PanelOwner& owner_;
  PanelSlide slide_;
  std::unique_ptr<PostingUi> ui_;
  std::unique_ptr<Host> host_;
  std::unique_ptr<online::CRollout> rollout_;
  // The panel was closed while a search was on its way: the sign-out follows its answer.
  bool signOutAfterSearch_ = false;
};

}  // namespace tovrik::window
