/*
 * Builds only display strings from a save's stored names and header fields. Folder and file names
 * are shown with '_' read as spaces unless the header's title matches the folder. The details
 * panel gets a date, size, type and comment lines.
 */
#include "saves/save_display.h"

#include <algorithm>
#include <cstdio>

#include "app/clean_name.h"

namespace tovrik::saves {

namespace {

std::string spacesForUnderscores(std::string text) {
  std::replace(text.begin(), text.end(), '_', ' ');
  return text;
}

// Trailing spaces are dropped before the title is cleaned and compared, and from the title that is
// shown.
std::string_view trimmedRight(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

}  // namespace

std::vector<std::string> commentLines(std::string_view comment) {
  std::vector<std::string> lines;
  size_t start = 0;
  // Each CR LF ends a line: "a\r\nb" gives "a" and "b", and "a\r\n" gives "a" and an empty line; a
  // lone CR or LF stays inside its line.
  for (size_t at = comment.find("\r\n"); at != std::string_view::npos; at = comment.find("\r\n", start)) {
    lines.emplace_back(comment.substr(start, at - start));
    start = at + 2;
  }
  lines.emplace_back(comment.substr(start));
  return lines;
}

std::string groupDisplayName(std::string_view folderName, std::string_view headerTitle) {
  const std::string_view title = trimmedRight(headerTitle);
  // The title is shown only when cleaning it gives the folder name exactly; an empty or all-space
  // title falls back to the folder name.
  if (!title.empty() && app::cleanedName(std::string(title), false, false) == folderName) return std::string(title);
  return spacesForUnderscores(std::string(folderName));
}

std::string saveDisplayName(std::string_view fileName) { return spacesForUnderscores(displayName(fileName)); }

std::vector<std::string> saveDetailLines(const HeaderBytes& header, std::time_t written) {
  const SaveHeader fields = SaveHeader::parse(header);
  std::vector<std::string> out;
  std::tm local{};
  // When the time cannot be converted, the date line is left out and the panel starts with the
  // size.
  if (localtime_r(&written, &local)) {
    char date[40];
    // Fixed digits rather than the locale's date format.
    std::snprintf(date, sizeof date, "Date: %04d-%02d-%02d %02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    out.emplace_back(date);
  }
  out.push_back("Size: " + std::to_string(fields.dataLength) + " bytes");
  out.push_back("Type: " + std::string(saveTypeMemory(fields.saveType)));
  for (std::string& line : commentLines(fields.comment)) out.push_back(std::move(line));
  return out;
}

}  // namespace tovrik::saves
