#pragma once
// The user interface of the logic in Qt: message boxes with the system's captions, icons and
// buttons, the edit, logon and search dialogs, and posting a task to the user-interface thread.
// With tracing on, every message box is also written to stderr as it is shown
// ("message: CAPTION: TEXT", line ends as \n), so that tests and scripts can follow the program.

#include <QPointer>
#include <QWidget>

#include "platform/ui.h"

namespace tovrik::shell {

class QtUi final : public platform::Ui {
 public:
  explicit QtUi(bool traceMessages) : trace_(traceMessages) {}

  // The window the dialogs open over (none before it exists).
  void setParentWindow(QWidget* parent) { parent_ = parent; }
  // A stop request: every box and dialog open is closed as cancelled, and any asked for later
  // answers at once as cancelled, so that nothing holds up the orderly shut-down.
  void stop();

  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, platform::MessageIcon icon,
                                     platform::MessageButtons buttons) override;
  void post(std::function<void()> task) override;

  platform::EditResult editGameName(std::string_view initialName) override;
  platform::EditResult editCheatName(std::string_view initialName) override;
  platform::EditResult editCode(std::string_view initialCode) override;
  platform::EditSaveGameResult editSaveGame(std::string_view initialName, std::string_view initialComment) override;
  platform::LogonDialogResult configureNetworkLogon(std::string_view userName, std::string_view password) override;
  platform::SearchDialogResult searchNetDatabase(int region) override;

 private:
  platform::EditResult editName(std::string_view title, std::string_view initialName);

  bool trace_;
  bool stopping_ = false;
  QPointer<QWidget> parent_;
};

// The line --trace-messages writes for a message box.
std::string messageTraceLine(std::string_view caption, std::string_view text);

}  // namespace tovrik::shell
