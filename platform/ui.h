#pragma once
// What the logic asks of the user interface: message boxes and questions, the small modal
// dialogs, and running a task on the user-interface thread. The Qt shell implements it; tests
// use a scripted fake that records every message and answers from a queue.

#include <functional>
#include <string>
#include <string_view>

namespace tovrik::platform {

enum class MessageIcon { None, Information, Warning, Stop, Question };
// SaveDiscardCancel is the question before a window closes with unsaved changes: Save, Discard
// (close without saving) and Cancel (stay open); Escape answers Cancel.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, SaveDiscardCancel };
enum class MessageAnswer { Ok, Cancel, Yes, No, Retry, Save, Discard };

// What an edit dialog hands back. `cancelled` is set only by Cancel; the texts are read only
// when it is false. The dialogs return their texts finished: names cleaned by the dialog rules
// (cheats/cheat_text_rules.h), a code of exactly 12 characters, a comment with CR LF line ends.
struct EditResult {
  bool cancelled = true;
  std::string text;
};

struct EditSaveGameResult {
  bool cancelled = true;
  std::string name;
  std::string comment;
};

// What the "Configure Network Logon" dialog hands back; the texts are read only when
// `cancelled` is false.
struct LogonDialogResult {
  bool cancelled = true;
  std::string userName;
  std::string password;
};

// What the "Search Net Database" dialog hands back: the index of the selected region (-1 when
// none is selected) and the game name typed.
struct SearchDialogResult {
  bool cancelled = true;
  int region = -1;
  std::string gameName;
};

// The program's name, the caption of a message box that has none of its own.
inline constexpr std::string_view kProgramName = "Tovrik";

class Ui {
 public:
  virtual ~Ui() = default;

  // Shows a message box (text and caption are 8-bit program text; an empty caption shows the
  // program's name) and returns the button the user pressed.
  virtual MessageAnswer messageBox(std::string_view text, std::string_view caption, MessageIcon icon,
                                   MessageButtons buttons) = 0;

  // Runs `task` on the user-interface thread, after the current event; callable from any thread.
  virtual void post(std::function<void()> task) = 0;

  // The modal edit dialogs, opened with their initial texts (empty when something is being
  // added). A front end without them answers Cancel.
  virtual EditResult editGameName(std::string_view /*initialName*/) { return {}; }
  virtual EditResult editCheatName(std::string_view /*initialName*/) { return {}; }
  virtual EditResult editCode(std::string_view /*initialCode*/) { return {}; }
  virtual EditSaveGameResult editSaveGame(std::string_view /*initialName*/, std::string_view /*initialComment*/) {
    return {};
  }

  // The logon dialog, filled with the stored details (the password field hides what it shows).
  // A front end without it answers Cancel.
  virtual LogonDialogResult configureNetworkLogon(std::string_view /*userName*/, std::string_view /*password*/) {
    return {};
  }
  // The search dialog, opened with the region of index `region` selected.
  virtual SearchDialogResult searchNetDatabase(int /*region*/) { return {}; }
};

}  // namespace tovrik::platform
