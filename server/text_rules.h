#pragma once
// The small text rules of the server: save file headers, dates, line ends and title matching.
// Texts are Windows-1252 bytes; case is folded for ASCII letters only.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tovrik::server {

// The fields of a save file's header that the server keeps (saves::SaveHeader reads them).
struct SaveFileInfo {
  std::string title;    // up to the first zero byte
  std::string comment;  // up to the first zero byte
  uint32_t dataLength = 0;
};

// Reads the header of a whole save file: the magic "ADVSAVEG", a game title that is not empty
// and a data length that matches the file's size. False with `error` set otherwise.
bool readSaveFileHeader(std::span<const uint8_t> file, SaveFileInfo& info, std::string& error);

// "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or "YYYY-MM-DD HH:MM:SS" as "YYYY-MM-DDTHH:MM:SS";
// false for anything else or an impossible field.
bool normaliseDate(std::string_view text, std::string& iso);

// The current time in UTC as "YYYY-MM-DDTHH:MM:SS".
std::string utcNow();

// Every line end (CR LF, a lone LF or a lone CR) as CR LF.
std::string withCrLf(std::string_view text);

// The first line of `text`, cut to at most `limit` bytes.
std::string firstLine(std::string_view text, size_t limit);

enum class TitleMatch { Exact, Fuzzy, Contains, Prefix };

// The text with its ASCII letters in lower case: the form titles compare in without regard to
// case.
std::string foldedTitle(std::string_view text);

// Whether `title` is a match for what was asked; an empty query matches every title.
// Exact: the same text. Contains: the query occurs in the title. Prefix: the title begins with
// the query. Fuzzy: both reduced to their
// letters and digits, the query occurs in the title or differs from it by at most one edit per
// four characters; a query of no letter or digit must occur in the title as it is. Without case sensitivity ASCII letters compare without regard to case.
bool titleMatches(std::string_view title, std::string_view query, TitleMatch match, bool caseSensitive);

}  // namespace tovrik::server
