#pragma once
// Every user file (the PC cheat database, the web cache, save files) is replaced atomically:
// the bytes go to a new temporary file in the same folder, which is flushed, closed and then
// renamed over the old file. A crash at any moment leaves the old file or the new one.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace tovrik::app {

// False (with a reason in `error` when given) when the file could not be written; the old file,
// if any, is then as it was and no temporary file is left behind.
bool writeFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

// Reads a whole file; false when it cannot be opened or read.
bool readWholeFile(const std::filesystem::path& source, std::vector<uint8_t>& bytes,
                   std::string* error = nullptr);

}  // namespace tovrik::app
