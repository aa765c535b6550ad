#pragma once
// Files named on the command line: save files by a path or GROUP/NAME as `saves list` prints
// them, raw saves (an emulator's file) told apart from save files, and the files a command
// writes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "cli/cli.h"

namespace tovrik::cli {

// `given` when a file of that path exists; otherwise the save GROUP/NAME of the save library
// under the data root (NAME as listed, without ".qbk"), when there is one; otherwise `given`,
// for the reading to name. None, with the reason on stderr, when GROUP/NAME fits several files.
std::optional<std::filesystem::path> saveFileOf(Context& ctx, const std::string& given);

// The bytes of a raw save: no save file's magic, and the size of a save memory (with or without
// an emulator's 16-byte clock record). None for anything else.
std::optional<std::string> rawSaveDescription(std::span<const uint8_t> bytes);

// Whether OUT, a file the command is to write, may be written: a regular file or nothing yet (a
// device or a FIFO is never replaced). Checked before any cartridge or server step; false with
// the reason on stderr.
bool outFileUsable(Context& ctx, const std::filesystem::path& out);

// Whether the bytes are a whole save file: its magic, and the header's data length after it.
bool isSaveFile(std::span<const uint8_t> bytes);

}  // namespace tovrik::cli
