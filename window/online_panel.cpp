#include "window/online_panel.h"

#include "online/session_rollout_host.h"
#include "platform/list_view.h"
#include "platform/secret_store.h"
#include "platform/ui.h"

namespace tovrik::window {
namespace {

// The progress of the online panel when the shell has given none: nothing is shown.
online::ProgressWindow& noProgressWindow() {
  static online::SilentProgressWindow none;
  return none;
}

}  // namespace

// The panel's user interface: the window's own, except that a task the search worker posts
// waits until no command runs (a result must not be handled in the middle of a transfer whose
// progress steps let the event loop run).
class OnlinePanel::PostingUi final : public platform::Ui {
 public:
  PostingUi(OnlinePanel& panel, platform::Ui& ui) : panel_(panel), ui_(ui) {}
  ~PostingUi() override { *alive_ = false; }

  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, platform::MessageIcon icon,
                                     platform::MessageButtons buttons) override {
    return ui_.messageBox(text, caption, icon, buttons);
  }
  void post(std::function<void()> task) override {
    ui_.post([alive = alive_, panel = &panel_, task = std::move(task)]() mutable {
      if (!*alive) return;
      panel->owner_.whenIdle([panel, task = std::move(task)] {
        task();
        panel->afterSearchTask();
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
  OnlinePanel& panel_;
  platform::Ui& ui_;
  // Shared with the tasks in flight, which may outlive the window.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The window's half of the panel's host; the cartridge half comes from the session.
class OnlinePanel::Host final : public online::SessionRolloutHost {
 public:
  explicit Host(OnlinePanel& panel)
      : SessionRolloutHost(panel.ctx_.session, panel.ctx_.saveCartridge, panel.ctx_.ui, panel.ctx_.dataRoot,
                           [&panel](std::string_view group) { panel.owner_.savedToLibrary(group); },
                           &panel.ctx_.settings),
        panel_(panel) {}

  bool inCheatView() const override { return panel_.owner_.inCheatView(); }
  bool panelOpen() const override { return panel_.slide_.panelOpen(); }
  online::ProgressWindow& progress() override {
    return panel_.ctx_.progress ? *panel_.ctx_.progress : noProgressWindow();
  }
  void showSearching(bool shown) override { panel_.ctx_.surface.showSearching(shown); }
  void loadWebCache(platform::ListView& webPane) override { panel_.owner_.loadWebCache(webPane); }
  void refreshAfterSave() override { panel_.owner_.refreshAfterSave(); }
  bool restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) override {
    const bool restored = SessionRolloutHost::restoreSave(header, data);
    if (restored) panel_.owner_.restoredToCartridge();
    return restored;
  }

 private:
  OnlinePanel& panel_;
};

OnlinePanel::OnlinePanel(OnlinePanelContext context, PanelOwner& owner)
    : ctx_(std::move(context)), owner_(owner), slide_(ctx_.closedOffset, ctx_.openOffset) {
  ui_ = std::make_unique<PostingUi>(*this, ctx_.ui);
  host_ = std::make_unique<Host>(*this);
  rollout_ = std::make_unique<online::CRollout>(online::RolloutContext{
      *ui_, ctx_.settings, ctx_.secrets, ctx_.logon, *host_, ctx_.webPane, ctx_.webStatistics, ctx_.dataRoot});
}

OnlinePanel::~OnlinePanel() {
  // The panel's logic goes first: it holds the host and the user interface it was given.
  rollout_.reset();
}

void OnlinePanel::toggle() {
  if (slide_.panelOpen()) {
    // A sign-out would wait for the search's exchange: the panel closes now, and the sign-out
    // follows the search's answer, which is then dropped.
    if (rollout_->searchPending()) {
      signOutAfterSearch_ = true;
    } else {
      rollout_->signOut();
    }
    emptyLists();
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
    forgetRefusedPassword();
    ctx_.ui.messageBox(kInternetFailedMessage, platform::kProgramName, platform::MessageIcon::None,
                       platform::MessageButtons::Ok);
  }
}

void OnlinePanel::configureLogon() {
  if (!rollout_->configureLogon() && !rollout_->signedIn()) forgetRefusedPassword();
}

void OnlinePanel::search() {
  if (!rollout_->signedIn()) {
    ctx_.ui.messageBox(kSignInFirstMessage, platform::kProgramName, platform::MessageIcon::Information,
                       platform::MessageButtons::Ok);
    return;
  }
  rollout_->startSearch();
}

void OnlinePanel::forgetRefusedPassword() {
  if (ctx_.logon.logonConfirmed) return;
  const std::optional<std::string> demo =
      ctx_.tryItOut ? ctx_.secrets.lookup(platform::kPasswordSecretName) : std::nullopt;
  ctx_.logon.password = demo.value_or(std::string());
}

void OnlinePanel::tick() {
  switch (slide_.step()) {
    case SlideEvent::None:
      return;
    case SlideEvent::Moved:
    case SlideEvent::Closing:
      ctx_.surface.placePanel(slide_.offset(), true);
      return;
    case SlideEvent::Opened:
      ctx_.surface.placePanel(slide_.offset(), true);
      if (owner_.idle()) rollout_->refresh();
      return;
    case SlideEvent::Closed:
      ctx_.surface.placePanel(slide_.offset(), false);
      return;
  }
}

void OnlinePanel::afterSearchTask() {
  if (!signOutAfterSearch_ || rollout_->searchPending()) return;
  signOutAfterSearch_ = false;
  rollout_->signOut();
  emptyLists();
  ctx_.surface.showSearching(false);
}

void OnlinePanel::emptyLists() {
  ctx_.webPane.clear();
  ctx_.webStatistics.clear();
}

}  // namespace tovrik::window
