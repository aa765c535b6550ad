/*
 * Turns what the user types in the small edit dialogs into what the lists and save names accept.
 * Names are cleaned and cut to 26 bytes, with "<No Name>" when nothing is left. Comments get CR LF
 * line ends, code text is upper-cased and must be 12 characters, and a filter decides which Edit
 * Code key presses pass.
 */
#include "cheats/cheat_text_rules.h"

#include "app/clean_name.h"
#include "cheats/cheat_row.h"
#include "platform/ui.h"

namespace tovrik::cheats {

namespace {

std::string cutOrNoName(std::string text) {
  // The cut counts bytes; only a text that is empty after cleaning becomes kNoNameText.
  if (text.size() > kCleanedNameLength) text.resize(kCleanedNameLength);
  if (text.empty()) return std::string(kNoNameText);
  return text;
}

}  // namespace

std::string cleanGameOrCheatName(std::string_view typed) {
  std::string name(typed);
  app::cleanName(name, /*keepSpace=*/true, /*keepTilde=*/true);
  for (char& c : name) {
    if (c == '[') {
      c = '(';
    } else if (c == ']') {
      c = ')';
    } else if (c == '_') {
      c = ' ';  // so every character the cleaner replaced ends up as a space
    }
  }
  return cutOrNoName(std::move(name));
}

std::string cleanSaveName(std::string_view typed) {
  std::string name(typed);
  app::cleanName(name, /*keepSpace=*/false, /*keepTilde=*/false);
  return cutOrNoName(std::move(name));
}

std::string commentWithCrLf(std::string_view typed) {
  std::string comment;
  // This leaves room for about one added CR per 16 bytes.
  comment.reserve(typed.size() + typed.size() / 16);
  for (size_t i = 0; i < typed.size(); ++i) {
    const char c = typed[i];
    if (c == '\r') {
      // A CR LF pair is taken as one line end: "a\rb\nc\r\n" gives "a\r\nb\r\nc\r\n".
      if (i + 1 < typed.size() && typed[i + 1] == '\n') ++i;
      comment += "\r\n";
    } else if (c == '\n') {
      comment += "\r\n";
    } else {
      comment += c;
    }
  }
  return comment;
}

std::string codeFieldText(std::string_view typed) {
  std::string text(typed);
  for (char& c : text) {
    // Only ASCII letters change; every other byte passes as typed.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

bool codeLengthAccepted(std::string_view code) { return code.size() == kCodeTextLength; }

bool acceptCode(std::string_view code, platform::Ui& ui) {
  if (codeLengthAccepted(code)) return true;
  ui.messageBox(kCodeLengthMessage, "", platform::MessageIcon::None, platform::MessageButtons::Ok);
  return false;
}

bool codeKeyPassed(const CodeKey& key) {
  switch (key.kind) {
    case CodeKey::Kind::Letter:
      return (key.character >= 'A' && key.character <= 'F') || (key.character >= 'a' && key.character <= 'f');
    case CodeKey::Kind::Digit:
    case CodeKey::Kind::NumberPadDigit:
    case CodeKey::Kind::Enter:
    case CodeKey::Kind::Backspace: return true;
    case CodeKey::Kind::Other: return false;
  }
  // Reached only for a kind outside the enumerators.
  return false;
}

}  // namespace tovrik::cheats
