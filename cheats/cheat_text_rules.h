#pragma once
// The rules of the small edit dialogs (Edit Game Name, Edit Cheat Name, Edit Code, Edit Save
// Game), as plain functions: the dialogs only limit typing and call these, so what reaches the
// lists and the file names is always acceptable there.

#include <cstddef>
#include <string>
#include <string_view>

namespace tovrik::platform {
class Ui;
}

namespace tovrik::cheats {

// Typing limits of the edit fields, and the length every cleaned name is cut to.
inline constexpr size_t kNameTypingLimit = 26;   // Edit Game Name, Edit Cheat Name
inline constexpr size_t kCodeTypingLimit = 12;   // Edit Code
inline constexpr size_t kSaveNameTypingLimit = 36;
inline constexpr size_t kCleanedNameLength = 26;

inline constexpr std::string_view kNoNameText = "<No Name>";
inline constexpr std::string_view kCodeLengthMessage = "Code MUST be 12 characters long";

inline constexpr std::string_view kEditGameNameTitle = "Edit Game Name";
inline constexpr std::string_view kEditCheatNameTitle = "Edit Cheat Name";
inline constexpr std::string_view kEditCodeTitle = "Edit Code";
inline constexpr std::string_view kEditSaveGameTitle = "Edit Save Game";

// A game or cheat name on OK: the shared cleaner keeping spaces and '~', then '[' -> '(',
// ']' -> ')', every '_' -> ' ', cut to 26 characters; "<No Name>" when nothing remains.
std::string cleanGameOrCheatName(std::string_view typed);

// A save name on OK: the shared cleaner with spaces and '~' replaced by '_', cut to 26
// characters; "<No Name>" when nothing remains.
std::string cleanSaveName(std::string_view typed);

// A comment as the multi-line edit holds it, with every line end (LF, CR LF or a lone CR)
// written as CR LF, whatever the editor delivers.
std::string commentWithCrLf(std::string_view typed);

// What the Edit Code field shows for typed text: ASCII letters in upper case.
std::string codeFieldText(std::string_view typed);

// True when a code text may close the Edit Code dialog: exactly 12 characters.
bool codeLengthAccepted(std::string_view code);

// The OK button of Edit Code: false, after showing "Code MUST be 12 characters long" (no caption
// of its own), when the dialog must stay open.
bool acceptCode(std::string_view code, platform::Ui& ui);

// A key press in the Edit Code dialog, in neutral terms (the shell maps its toolkit's keys).
struct CodeKey {
  enum class Kind {
    Letter,          // a letter key; `character` holds the letter
    Digit,           // a digit key of the main keyboard
    NumberPadDigit,  // a digit key of the number pad
    Enter,
    Backspace,
    Other,  // Delete, arrows, Tab, Escape, punctuation, ...
  };
  Kind kind = Kind::Other;
  char character = 0;
};

// Passed on: Enter, the letter keys A to F (either case), digit keys, number-pad digits and
// Backspace. Every other key press is discarded.
bool codeKeyPassed(const CodeKey& key);

}  // namespace tovrik::cheats
