#pragma once
// Every user file (the PC cheat database, the web cache, save files) is replaced atomically:
// the bytes go to a new temporary file in the same folder, which is flushed to disk, closed and
// then renamed over the old file, after which the folder itself is flushed. A crash at any
// moment leaves the old file or the new one.
//
// The temporary file is named ".NAME.tmp-PID-RANDOM" (NAME the target's file name, PID the
// writer's process id, RANDOM 16 hex digits): the leading dot hides it from file managers, and
// the folder listings of the program skip every name of that pattern. Its writer holds an
// exclusive lock on it until it is renamed or removed. A temporary file left by a writer that
// was killed is removed at a later write into the same folder: when nobody holds its lock and
// either its process is gone or it has not changed for kStaleTemporaryAge.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::app {

// No write of ours takes this long; a temporary file this old whose process id is in use again
// belongs to another program's process.
inline constexpr std::chrono::hours kStaleTemporaryAge{1};

// Files no reader of ours needs are far smaller; a larger one is refused before it is read.
inline constexpr uint64_t kDefaultReadLimit = uint64_t{64} << 20;

// Whether a file may be written at `target`: a regular file is there, or nothing yet. False, with
// a reason naming it, for a folder, a device or a FIFO, found without opening it (so nothing
// waits for a peer and nothing is replaced that is not a file).
bool replaceableTarget(const std::filesystem::path& target, std::string* error = nullptr);

// False (with a reason in `error` when given) when the file could not be written; the old file,
// if any, is then as it was and no temporary file is left behind. A target that is not
// replaceable (above) is refused.
bool writeFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                         std::string* error = nullptr);

// Whether a file name is that of a temporary file of writeFileAtomically (also the older form
// "NAME.tmp-RANDOM", without the dot and the process id, which earlier versions left behind).
bool isTemporaryFileName(std::string_view fileName);

// Removes the temporary files in `folder` whose writers are gone (see above); `now` is compared
// with their last change. writeFileAtomically calls it before each write.
void removeStaleTemporaries(const std::filesystem::path& folder,
                            std::filesystem::file_time_type now = std::filesystem::file_time_type::clock::now());

// The size of a regular file, found without opening it; false with a reason naming the file
// when it is missing or not a regular file (a folder, a device, a FIFO).
bool regularFileSize(const std::filesystem::path& source, uint64_t& size, std::string* error = nullptr);

// Reads a whole regular file of at most `maxBytes` bytes. False, with a reason naming the file,
// when it cannot be opened or read, is not a regular file (a folder, a device, a FIFO: nothing is
// read from those) or is larger than `maxBytes` (then nothing is read at all).
bool readWholeFile(const std::filesystem::path& source, std::vector<uint8_t>& bytes,
                   std::string* error = nullptr, uint64_t maxBytes = kDefaultReadLimit);

}  // namespace tovrik::app
