#pragma once
// What the cheat files of emulators and shared code lists have in common: they are UTF-8 text
// (a byte-order mark is skipped, CR LF accepted), one game per file, and each code is twelve
// hexadecimal digits, written "XXXXXXXX YYYY" or in a row. Names become the image's
// Windows-1252 bytes, cut to what the image keeps. Everything said about a file (a cheat left
// out, a name changed or cut) is one line naming the file, collected in a CheatFileNotes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cheats/cheat_image.h"

namespace tovrik::cheats {

// No cheat file of one game comes near this; a larger file is refused before it is read.
inline constexpr uint64_t kMostCheatFileBytes = uint64_t{16} << 20;

// The lines said about the files read, in the order they were found.
struct CheatFileNotes {
  std::vector<std::string> lines;
};

// The text of a cheat file: at most kMostCheatFileBytes, a regular file (not a FIFO, a device or
// a folder), no NUL byte and valid UTF-8. `text` is the UTF-8 without a byte-order mark. False,
// with a message naming the file in `error`, otherwise.
bool readCheatText(const std::filesystem::path& file, std::string& text, std::string& error);

// The checks of readCheatText on bytes already read (by a reader with a larger bound): `text`
// is the UTF-8 without a byte-order mark.
bool cheatTextOf(std::string_view bytes, const std::string& file, std::string& text, std::string& error);

// The lines of a text, split at LF, each without its CR before the LF.
std::vector<std::string_view> textLines(std::string_view text);

// The text without the spaces and tabs at both ends.
std::string_view trimmed(std::string_view text);

// A name of a file as the image holds it: Windows-1252, every character it cannot hold as '?'
// (one note per name), cut to `limit` bytes (the note `cheats import` gives). `label` names the
// game or cheat in the notes ("game \"Moss Knight\"").
std::string imageName(std::string_view utf8, size_t limit, const std::string& label, const std::string& file,
                      CheatFileNotes& notes);

// The note for a name longer than the image keeps (none when it fits).
void noteCut(const std::string& label, const std::string& bytes, size_t limit, const std::string& where,
             CheatFileNotes& notes);

// A UTF-8 text quoted for a one-line message, whatever characters it holds.
std::string quotedText(std::string_view utf8);

// How one code of a file reads.
enum class CodeShape {
  Ours,        // twelve hexadecimal digits: "XXXXXXXX YYYY" or in a row
  OtherShape,  // hexadecimal, but of another device's shape ("XXXXXXXX YYYYYYYY", ...)
  NotHex,      // a character that is not a hexadecimal digit ("000X", "00??")
};

// Reads one code ("XXXXXXXX YYYY", any spaces or tabs between the halves, or twelve digits in a
// row; either case); `code` is set only for CodeShape::Ours.
CodeShape readCode(std::string_view text, CheatImageCode& code);

// Why a code of that shape is left out, for the note.
std::string_view codeShapeReason(CodeShape shape);

// The note for a cheat left out: "FILE:LINE: cheat "NAME" left out: REASON".
void noteLeftOut(const std::string& file, size_t line, std::string_view cheatUtf8, std::string_view reason,
                 CheatFileNotes& notes);

// Collects the cheats of one file as its reader meets them. A cheat with a code that is not of
// ours, or that its reader leaves out for another reason, is dropped with one note naming the
// file, the cheat and the line; the rest of the file is read on.
class CheatCollector {
 public:
  CheatCollector(std::string file, std::string gameLabel, std::vector<CheatImageCheat>& cheats,
                 CheatFileNotes& notes)
      : file_(std::move(file)), gameLabel_(std::move(gameLabel)), cheats_(cheats), notes_(notes) {}
  ~CheatCollector() { end(); }

  // Starts the next cheat (ending the one before).
  void begin(std::string_view nameUtf8);
  bool inCheat() const { return open_; }
  // One code of the current cheat, as the file writes it.
  void code(std::string_view text, size_t line);
  // Drops the current cheat, for `reason` found at `line`.
  void leaveOut(std::string_view reason, size_t line);
  void end();

 private:
  std::string file_;
  std::string gameLabel_;
  std::vector<CheatImageCheat>& cheats_;
  CheatFileNotes& notes_;
  std::string nameUtf8_;
  CheatImageCheat cheat_;
  bool open_ = false;
  bool leftOut_ = false;
};

// Whether a line looks like a code of any device rather than a name: its first word has at
// least eight characters, all hexadecimal digits or the placeholders 'X' and '?'.
bool looksLikeCodeLine(std::string_view line);

// A name as the files write it: UTF-8, a control character as a space (a name is one line).
std::string writtenName(std::string_view bytes);

// The code as the files write it: "XXXXXXXX YYYY", upper case.
std::string writtenCode(const CheatImageCode& code);

}  // namespace tovrik::cheats
