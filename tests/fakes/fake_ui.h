#pragma once
// A scripted Ui: records every message box and posted task, answers questions from a queue
// (Ok/Yes/Save when the queue is empty, unless told otherwise).

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui.h"

namespace tovrik::testing {

struct ShownMessage {
  std::string text;
  std::string caption;
  platform::MessageIcon icon;
  platform::MessageButtons buttons;
};

// An edit dialog the logic opened: its title and the texts it was filled with.
struct OpenedDialog {
  std::string title;
  std::string initialText;
  std::string initialComment;
};

class FakeUi : public platform::Ui {
 public:
  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, platform::MessageIcon icon,
                                     platform::MessageButtons buttons) override {
    messages.push_back({std::string(text), std::string(caption), icon, buttons});
    if (!answers.empty()) {
      auto answer = answers.front();
      answers.pop_front();
      return answer;
    }
    return defaultAnswer(buttons);
  }

  void post(std::function<void()> task) override { posted.push_back(std::move(task)); }

  // Runs the posted tasks in order, as the user-interface thread's event loop would.
  void runPosted() {
    while (!posted.empty()) {
      auto task = std::move(posted.front());
      posted.erase(posted.begin());
      task();
    }
  }

  // The edit dialogs answer from `editResults` (Edit Game Name, Edit Cheat Name, Edit Code) and
  // `saveGameResults` (Edit Save Game) in order, Cancel when the queue is empty.
  platform::EditResult editGameName(std::string_view initialName) override {
    return nextEdit("Edit Game Name", initialName);
  }
  platform::EditResult editCheatName(std::string_view initialName) override {
    return nextEdit("Edit Cheat Name", initialName);
  }
  platform::EditResult editCode(std::string_view initialCode) override { return nextEdit("Edit Code", initialCode); }
  platform::EditSaveGameResult editSaveGame(std::string_view initialName, std::string_view initialComment) override {
    dialogs.push_back({"Edit Save Game", std::string(initialName), std::string(initialComment)});
    if (saveGameResults.empty()) return {};
    auto result = saveGameResults.front();
    saveGameResults.pop_front();
    return result;
  }

  // The logon and search dialogs answer from `logonResults` and `searchResults` in order,
  // Cancel when the queue is empty. The logon dialog is recorded with the user name it showed
  // (never the password, which it hides); the search dialog with its selected region.
  platform::LogonDialogResult configureNetworkLogon(std::string_view userName, std::string_view) override {
    dialogs.push_back({"Configure Network Logon", std::string(userName), {}});
    if (logonResults.empty()) return {};
    auto result = logonResults.front();
    logonResults.pop_front();
    return result;
  }
  platform::SearchDialogResult searchNetDatabase(int region) override {
    dialogs.push_back({"Search Net Database", std::to_string(region), {}});
    if (searchResults.empty()) return {};
    auto result = searchResults.front();
    searchResults.pop_front();
    return result;
  }

  // Queues OK with the finished `text` (or Cancel) for the next single-text edit dialog.
  void okNextEdit(std::string text) { editResults.push_back({false, std::move(text)}); }
  void cancelNextEdit() { editResults.push_back({}); }

  static platform::MessageAnswer defaultAnswer(platform::MessageButtons buttons) {
    using platform::MessageAnswer;
    using platform::MessageButtons;
    switch (buttons) {
      case MessageButtons::YesNo:
      case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
      case MessageButtons::RetryCancel: return MessageAnswer::Retry;
      case MessageButtons::SaveDiscardCancel: return MessageAnswer::Save;
      default: return MessageAnswer::Ok;
    }
  }

  std::vector<ShownMessage> messages;
  std::deque<platform::MessageAnswer> answers;
  std::vector<std::function<void()>> posted;
  std::deque<platform::EditResult> editResults;
  std::deque<platform::EditSaveGameResult> saveGameResults;
  std::vector<OpenedDialog> dialogs;
  std::deque<platform::LogonDialogResult> logonResults;
  std::deque<platform::SearchDialogResult> searchResults;

 private:
  platform::EditResult nextEdit(std::string title, std::string_view initial) {
    dialogs.push_back({std::move(title), std::string(initial), {}});
    if (editResults.empty()) return {};
    auto result = editResults.front();
    editResults.pop_front();
    return result;
  }
};

}  // namespace tovrik::testing
