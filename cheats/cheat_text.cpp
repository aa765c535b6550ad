/*
 * Reads cheat files into checked UTF-8 text split into lines, and turns their names and codes into
 * the image's form. The reader of each file format tests lines with looksLikeCodeLine and readCode
 * and feeds a CheatCollector. The collector gathers accepted cheats into the caller's vector. It
 * and imageName and noteCut append one line per problem to a shared CheatFileNotes. writtenName
 * and writtenCode turn image names and codes back into the text the files hold.
 */
#include "cheats/cheat_text.h"

#include "app/atomic_file.h"
#include "cheats/cheat_row.h"
#include "platform/com/windows1252.h"

namespace tovrik::cheats {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool allHex(std::string_view text) {
  for (char c : text) {
    if (!isHexDigit(c)) return false;
  }
  // An empty text is not hexadecimal, so an address or value that readCode left empty reads as
  // OtherShape.
  return !text.empty();
}

uint32_t hexValue(std::string_view digits) {
  uint32_t value = 0;
  for (char c : digits) {
    // Called only on checked hexadecimal digits; OR-ing 0x20 lowers 'A'-'F', so both cases map to
    // 10-15.
    const int digit = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return value;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool cheatTextOf(std::string_view bytes, const std::string& file, std::string& text, std::string& error) {
  // The size is checked before anything else, so an oversized file is refused without being
  // scanned; shifting by 20 shows the byte limit in MiB, 16 for 16 << 20.
  if (bytes.size() > kMostCheatFileBytes) {
    error = file + " is refused: it is larger than a cheat file can be (" + std::to_string(kMostCheatFileBytes >> 20) +
            " MiB)";
    return false;
  }
  if (bytes.find('\0') != std::string_view::npos) {
    error = file + " is refused: it holds a NUL byte, a binary file and not a cheat file";
    return false;
  }
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  std::string converted;
  bool replaced = false;
  // Only the success of fromUtf8 decides here; text takes the bytes that follow the byte-order
  // mark.
  if (!text::fromUtf8(bytes, converted, '?', replaced)) {
    error = file + " is refused: it is not UTF-8 text";
    return false;
  }
  text.assign(bytes);
  return true;
}

bool readCheatText(const std::filesystem::path& file, std::string& text, std::string& error) {
  std::vector<uint8_t> bytes;
  std::string reason;
  if (!app::readWholeFile(file, bytes, &reason, kMostCheatFileBytes)) {
    // The reader's reason is appended only when it gave one.
    error = "cannot read " + file.string() + (reason.empty() ? "" : ": " + reason);
    return false;
  }
  return cheatTextOf(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), file.string(), text,
                     error);
}

std::vector<std::string_view> textLines(std::string_view text) {
  std::vector<std::string_view> lines;
  // An empty text gives no lines, and a final LF adds no empty line: "a\r\nb\n" gives "a" and "b".
  // The lines are views into text, which must outlive them.
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

std::string quotedText(std::string_view utf8) {
  std::string quoted = "\"";
  for (char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Letters sit at even indices and their characters at odd ones, so only a hit at an odd index
    // is a control character; '\n' found at 5 writes a backslash and the 'n' at 4.
    constexpr std::string_view kShortEscapes = "b\bf\fn\nr\rt\t";  // letter, character
    const size_t shortEscape = kShortEscapes.find(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c != 0 && shortEscape != std::string_view::npos && shortEscape % 2 == 1) {
      quoted += '\\';
      quoted += kShortEscapes[shortEscape - 1];
    } else if (byte < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      quoted += "\\u00";
      quoted += kHex[byte >> 4];
      quoted += kHex[byte & 0xF];
    } else {
      quoted += c;
    }
  }
  return quoted + '"';
}

void noteCut(const std::string& label, const std::string& bytes, size_t limit, const std::string& where,
             CheatFileNotes& notes) {
  if (bytes.size() <= limit) return;
  // The quoted part is the kept bytes turned back to UTF-8; Windows-1252 has one byte per
  // character, so the cut never splits a character.
  notes.lines.push_back(where + ": " + label + ": the name is cut to " + std::to_string(limit) + " bytes, " +
                        quotedText(text::toUtf8(bytes.substr(0, limit))));
}

std::string imageName(std::string_view utf8, size_t limit, const std::string& label, const std::string& file,
                      CheatFileNotes& notes) {
  std::string bytes;
  bool replaced = false;
  text::fromUtf8(utf8, bytes, '?', replaced);  // the file was checked to be UTF-8 when read
  if (replaced) {
    notes.lines.push_back(file + ": " + label + ": a character that Windows-1252 cannot hold is written as '?'");
  }
  noteCut(label, bytes, limit, file, notes);
  // The cut comes after noteCut, which must see the full length to decide whether to note it.
  if (bytes.size() > limit) bytes.resize(limit);
  return bytes;
}

CodeShape readCode(std::string_view text, CheatImageCode& code) {
  text = trimmed(text);
  std::string_view address, value;
  const size_t gap = text.find_first_of(" \t");
  // Without a blank, only exactly 12 characters split into halves: "820012340063" gives 82001234
  // and 0063.
  if (gap == std::string_view::npos) {
    if (text.size() == kCodeTextLength) {
      address = text.substr(0, 8);
      value = text.substr(8);
    }
  } else {
    address = text.substr(0, gap);
    value = trimmed(text.substr(gap));
    // Halves of the wrong size are cleared, so "82001234 00000063" falls to OtherShape below.
    if (address.size() != 8 || value.size() != 4) address = value = {};
  }
  // Placeholders are looked for first, so "0000000X 0001" is NotHex even though its halves have
  // the right sizes.
  for (char c : text) {
    // Letters and '?' stand for digits the user is to fill in; other characters belong to
    // other devices' notations ("XXXXXXXX:YY").
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if ((letter && !isHexDigit(c)) || c == '?') return CodeShape::NotHex;
  }
  for (char c : text) {
    // Any other character, such as the ':' in "12345678:90", marks another device's notation.
    if (!isHexDigit(c) && !isBlank(c)) return CodeShape::OtherShape;
  }
  if (!allHex(address) || !allHex(value)) return CodeShape::OtherShape;
  code.address = hexValue(address);
  code.value = static_cast<uint16_t>(hexValue(value));
  return CodeShape::Ours;
}

std::string_view codeShapeReason(CodeShape shape) {
  switch (shape) {
    case CodeShape::Ours: return "";
    case CodeShape::OtherShape: return "a code of another shape (not XXXXXXXX YYYY): another device's code";
    case CodeShape::NotHex: return "a code that is not all hexadecimal digits";
  }
  // Reached only for a value outside the three enumerators.
  return "";
}

void noteLeftOut(const std::string& file, size_t line, std::string_view cheatUtf8, std::string_view reason,
                 CheatFileNotes& notes) {
  notes.lines.push_back(file + ":" + std::to_string(line) + ": cheat " + quotedText(cheatUtf8) + " left out: " +
                        std::string(reason));
}

void CheatCollector::begin(std::string_view nameUtf8) {
  // Ending first keeps the previous cheat when a reader starts the next one without calling end.
  end();
  open_ = true;
  leftOut_ = false;
  nameUtf8_.assign(nameUtf8);
  cheat_ = {};
  cheat_.name = imageName(nameUtf8, CheatImage::kMaxCheatNameBytes,
                          "cheat " + quotedText(nameUtf8) + " of " + gameLabel_, file_, notes_);
}

void CheatCollector::code(std::string_view text, size_t line) {
  // Once a cheat is left out, its later codes are ignored, so each cheat gets at most one note.
  if (!open_ || leftOut_) return;
  CheatImageCode read;
  const CodeShape shape = readCode(text, read);
  if (shape != CodeShape::Ours) {
    leaveOut(std::string(codeShapeReason(shape)) + " " + quotedText(trimmed(text)), line);
    return;
  }
  cheat_.codes.push_back(read);
}

void CheatCollector::leaveOut(std::string_view reason, size_t line) {
  if (!open_ || leftOut_) return;
  leftOut_ = true;
  noteLeftOut(file_, line, nameUtf8_, reason, notes_);
}

void CheatCollector::end() {
  // Only an open cheat that was not left out reaches the vector; begin and the destructor call end
  // too, so a second call adds nothing.
  if (open_ && !leftOut_) cheats_.push_back(std::move(cheat_));
  open_ = false;
  leftOut_ = false;
  cheat_ = {};
}

bool looksLikeCodeLine(std::string_view line) {
  line = trimmed(line);
  // ':' ends the word too: "XXXXXXXX:YY" is another device's code, still a code line.
  const std::string_view word = line.substr(0, line.find_first_of(" \t+:"));
  // A shorter first word, such as "0063" alone, reads as a name.
  if (word.size() < 8) return false;
  for (char c : word) {
    if (!isHexDigit(c) && c != 'x' && c != 'X' && c != '?') return false;
  }
  return true;
}

std::string writtenName(std::string_view bytes) {
  std::string name = text::toUtf8(bytes);
  for (char& c : name) {
    // UTF-8 lead and continuation bytes are 0x80 and up, so this never touches a multi-byte
    // character.
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  }
  return name;
}

std::string writtenCode(const CheatImageCode& code) {
  std::string text = codeText(code.address, code.value);
  text.insert(8, 1, ' ');
  return text;
}

}  // namespace tovrik::cheats
