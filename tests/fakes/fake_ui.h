#pragma once
// A scripted Ui: records every message box and posted task, answers questions from a queue
// (Ok/Yes when the queue is empty, unless told otherwise).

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

  static platform::MessageAnswer defaultAnswer(platform::MessageButtons buttons) {
    using platform::MessageAnswer;
    using platform::MessageButtons;
    switch (buttons) {
      case MessageButtons::YesNo:
      case MessageButtons::YesNoCancel: return MessageAnswer::Yes;
      case MessageButtons::RetryCancel: return MessageAnswer::Retry;
      default: return MessageAnswer::Ok;
    }
  }

  std::vector<ShownMessage> messages;
  std::deque<platform::MessageAnswer> answers;
  std::vector<std::function<void()>> posted;
};

}  // namespace tovrik::testing
