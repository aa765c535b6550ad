/*
 * Turns file names given on the command line into the files the save commands read and write.
 * saveFileOf resolves a GROUP/NAME against the save library under the data root. isSaveFile and
 * rawSaveDescription split their bytes by the save file's magic: the first needs the magic and an
 * exact data length, while the second rejects the magic and matches only the sizes of the save
 * memories. outFileUsable checks a target before the command does any work.
 */
#include "cli/library_paths.h"

#include <algorithm>
#include <ostream>
#include <system_error>

#include "app/atomic_file.h"
#include "link/save_types.h"
#include "saves/save_file.h"
#include "saves/save_library.h"

namespace tovrik::cli {

// Delegates the check to app::replaceableTarget and puts the command name in front of its reason.
bool outFileUsable(Context& ctx, const std::filesystem::path& out) {
  std::string error;
  if (app::replaceableTarget(out, &error)) return true;
  ctx.fail(ctx.commandName() + ": " + error);
  return false;
}

std::optional<std::filesystem::path> saveFileOf(Context& ctx, const std::string& given) {
  std::error_code ec;
  // A path that exists wins even when it also looks like GROUP/NAME; with the error_code overload
  // a failed check counts as not existing instead of throwing.
  if (std::filesystem::exists(given, ec)) return std::filesystem::path(given);
  // Only a single slash that is neither first nor last counts: "Group/Name" is looked up, while
  // "/x", "x/" and "a/b/c" come back unchanged.
  const size_t slash = given.find('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == given.size() ||
      given.find('/', slash + 1) != std::string::npos) {
    return std::filesystem::path(given);
  }
  const std::string group = given.substr(0, slash);
  const std::string name = given.substr(slash + 1);
  const std::filesystem::path saves = saves::SaveFile::savesFolder(ctx.dataRoot());
  std::vector<std::string> matches;
  for (const saves::LibraryGroup& entry : saves::scanLibrary(saves)) {
    if (entry.name != group) continue;
    for (const std::string& file : entry.files) {
      // A file matches by its display name or its exact file name, so the same save can be named
      // either way.
      if (saves::displayName(file) == name || file == name) matches.push_back(file);
    }
  }
  // With no match the name comes back unchanged, so the read that follows reports the missing
  // file.
  if (matches.empty()) return std::filesystem::path(given);
  if (matches.size() > 1) {
    std::string files;
    for (const std::string& file : matches) files += (files.empty() ? "" : ", ") + file;
    ctx.fail(ctx.commandName() + ": " + given + " names " + std::to_string(matches.size()) + " saves (" + files +
             "); give the file's path");
    return std::nullopt;
  }
  return saves / group / matches.front();
}

// Anything shorter than a header is never a save file, and this check also keeps the magic
// comparison within the bytes.
bool isSaveFile(std::span<const uint8_t> bytes) {
  if (bytes.size() < saves::kHeaderSize ||
      !std::equal(saves::kMagic.begin(), saves::kMagic.end(), bytes.begin())) {
    return false;
  }
  saves::HeaderBytes header;
  std::copy_n(bytes.begin(), saves::kHeaderSize, header.begin());
  // The header's data length must equal exactly the bytes after it, so a truncated or padded file
  // is not a save file; the subtraction cannot wrap because of the size check above.
  return saves::SaveHeader::parse(header).dataLength == bytes.size() - saves::kHeaderSize;
}

std::optional<std::string> rawSaveDescription(std::span<const uint8_t> bytes) {
  // Bytes that begin with the magic are never a raw save, even when their size would fit.
  if (bytes.size() >= saves::kMagic.size() && std::equal(saves::kMagic.begin(), saves::kMagic.end(), bytes.begin())) {
    return std::nullopt;
  }
  std::string memories;
  for (const link::SaveType& type : link::kSaveTypes) {
    if (type.dataSize == 0) continue;
    // For example, a memory of 32768 bytes matches a file of 32768 bytes, or one that is
    // kClockFooterSize bytes longer.
    if (bytes.size() == type.dataSize || bytes.size() == type.dataSize + saves::kClockFooterSize) {
      // When save types share a size, all of their memories are named, joined by " or ".
      memories += (memories.empty() ? "" : " or ") + std::string(type.memory);
    }
  }
  if (memories.empty()) return std::nullopt;
  return "a raw save of " + std::to_string(bytes.size()) + " bytes (the size of a " + memories + " save)";
}

}  // namespace tovrik::cli
