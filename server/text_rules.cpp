/*
 * Implements the server's text helpers: save headers are checked against the file's size before
 * any field is copied, dates are read field by field into one fixed ISO form, line ends are
 * rewritten to CR LF, and titles are compared. foldedTitle and titleMatches use the same
 * ASCII-only folding, so folded titles and folded queries compare alike. Fuzzy matching reduces
 * both sides to letters and digits, tries a plain substring test, then falls back to an edit
 * distance kept in a single row.
 */
#include "server/text_rules.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <ctime>
#include <vector>

#include "saves/save_file.h"

namespace tovrik::server {

namespace {

// Only A to Z change; every byte above 127, including Windows-1252 letters, passes through as it
// is, and no locale is consulted.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string folded(std::string_view text, bool caseSensitive) {
  std::string out(text);
  if (!caseSensitive) std::transform(out.begin(), out.end(), out.begin(), lowerAscii);
  return out;
}

}  // namespace

std::string foldedTitle(std::string_view text) { return folded(text, false); }

namespace {

std::string lettersAndDigits(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out += c;
  }
  return out;
}

// Levenshtein distance in one row: after step i, row[j] is the distance from the first i bytes of
// a to the first j of b, and `diagonal` keeps the previous row's value at j-1 before it is
// overwritten. For example, "cat" against "cut" gives 1.
size_t editDistance(std::string_view a, std::string_view b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// Exactly `width` ASCII digits must stand at `at`, so from_chars never meets a sign or stops
// early; for example "2024" at 0, width 4, range 1..9999 gives 2024.
bool number(std::string_view text, size_t at, size_t width, int low, int high, int& value) {
  if (at + width > text.size()) return false;
  for (size_t i = at; i < at + width; ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  std::from_chars(text.data() + at, text.data() + at + width, value);
  return value >= low && value <= high;
}

}  // namespace

bool readSaveFileHeader(std::span<const uint8_t> file, SaveFileInfo& info, std::string& error) {
  // The size check comes first, so the magic comparison and copy_n never read past the end of the
  // span.
  if (file.size() < saves::kHeaderSize) {
    error = "not a save file: shorter than its 1072-byte header";
    return false;
  }
  if (!std::equal(saves::kMagic.begin(), saves::kMagic.end(), file.begin())) {
    error = "not a save file: no ADVSAVEG magic";
    return false;
  }
  saves::HeaderBytes header{};
  std::copy_n(file.begin(), saves::kHeaderSize, header.begin());
  const saves::SaveHeader fields = saves::SaveHeader::parse(header);
  info.dataLength = fields.dataLength;
  // The data length must equal exactly the bytes after the header, so both a cut file and one with
  // extra bytes fail; the subtraction cannot wrap because of the size check above.
  if (info.dataLength != file.size() - saves::kHeaderSize) {
    error = "damaged save file: its header gives " + std::to_string(info.dataLength) +
            " data bytes but it holds " + std::to_string(file.size() - saves::kHeaderSize);
    return false;
  }
  info.title = fields.titleText();
  info.comment = fields.comment;
  // Checked after the length, so a damaged file reports the damage rather than the missing title.
  if (info.title.empty()) {
    error = "the save file's header names no game";
    return false;
  }
  return true;
}

bool normaliseDate(std::string_view text, std::string& iso) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The date alone is exactly 10 characters; any longer text must be exactly 19, with 'T' or a
  // space at index 10.
  if (text.size() < 10) return false;
  if (!number(text, 0, 4, 1, 9999, year) || text[4] != '-' || !number(text, 5, 2, 1, 12, month) ||
      text[7] != '-' || !number(text, 8, 2, 1, 31, day))
    return false;
  if (text.size() != 10) {
    if (text.size() != 19 || (text[10] != 'T' && text[10] != ' ') || !number(text, 11, 2, 0, 23, hour) ||
        text[13] != ':' || !number(text, 14, 2, 0, 59, minute) || text[16] != ':' ||
        !number(text, 17, 2, 0, 60, second))
      return false;
  }
  // A date without a time keeps hour, minute and second at zero: "2024-05-01" becomes
  // "2024-05-01T00:00:00".
  char out[80];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, hour, minute, second);
  iso = out;
  return true;
}

std::string utcNow() {
  std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm parts{};
  // gmtime_r fills the broken-down UTC time without shared static storage; tm_year counts from
  // 1900 and tm_mon from 0, hence the additions below.
  gmtime_r(&now, &parts);
  char out[80];
  std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
  return out;
}

std::string withCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // A CR followed by LF is taken as one line end, so "a\r\nb" stays as it is and is not doubled,
    // while a lone CR also becomes CR LF.
    if (c == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string firstLine(std::string_view text, size_t limit) {
  // With no line end, find gives npos and substr takes the whole text; the cut to `limit` counts
  // bytes.
  size_t end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  return std::string(line.substr(0, limit));
}

bool titleMatches(std::string_view title, std::string_view query, TitleMatch match, bool caseSensitive) {
  // Tested before folding, so an empty query never reaches the switch.
  if (query.empty()) return true;
  std::string t = folded(title, caseSensitive);
  std::string q = folded(query, caseSensitive);
  switch (match) {
    case TitleMatch::Exact:
      return t == q;
    case TitleMatch::Contains:
      return t.find(q) != std::string::npos;
    case TitleMatch::Prefix:
      return t.starts_with(q);
    case TitleMatch::Fuzzy: {
      std::string tc = lettersAndDigits(t);
      std::string qc = lettersAndDigits(q);
      // A query of no letter or digit ("%", "_", "*") is text to find, never a wildcard.
      if (qc.empty()) return t.find(q) != std::string::npos;
      // The test runs on the reduced forms, so the query "red-door" becomes "reddoor" and is found
      // in "Red Door Two", which becomes "reddoortwo".
      if (tc.find(qc) != std::string::npos) return true;
      // One edit per four query characters, at least one: an 8-character reduced query allows 2.
      // The distance is taken against the whole reduced title, so length differences count as
      // edits too.
      size_t allowed = std::max<size_t>(1, qc.size() / 4);
      return editDistance(tc, qc) <= allowed;
    }
  }
  // Reached only for a value outside the enumerators.
  return false;
}

}  // namespace tovrik::server
