#pragma once
// The multiboot upload: a small program file that the console loads over the link into its
// RAM. It runs straight from a file drop, without busy flag, connect step, pause or progress.
//   0x79, then PC -> cartridge: long file length, the file's bytes in data reports of 62 bytes.
//   The cartridge sends nothing back. The game is then checked in the console's memory by its
//   CRC (0xC1 over kMultibootLoadAddress and the file's length, and the few bytes behind it,
//   read before the upload).

#include <cstdint>
#include <filesystem>
#include <string_view>
#include <vector>

#include "link/checked_memory.h"

namespace tovrik::link {
class CartridgeLink;
}
namespace tovrik::platform {
class Ui;
}

namespace tovrik::cartridge {

inline constexpr uint64_t kMultibootMaxBytes = 0x40000;
// Where the console loads the game: its external work RAM.
inline constexpr uint32_t kMultibootLoadAddress = 0x02000000;
// How long the PC listens after the command is accepted for an answer that the upload never
// gives.
inline constexpr uint32_t kMultibootAnswerWaitMs = link::kNoAnswerWaitMs;
// How many bytes behind the game's end take part in its check.
inline constexpr uint32_t kMultibootCheckedBehind = 4;
inline constexpr std::string_view kMultibootFailedMessage = "Unable to upload multiboot game";
inline constexpr std::string_view kMultibootOneAtATimeMessage = "Please only drag/drop one\nmultiboot game at a time";
inline constexpr std::string_view kMultibootCaption = "Error";

// A file over kMultibootMaxBytes is refused before anything is sent.
bool GBA_UploadMultiboot(link::CartridgeLink& link, const std::filesystem::path& path);

// The drop handler: exactly one file is uploaded; the user is told when that fails, or when
// more than one file was dropped (then nothing is sent).
bool dropMultibootFiles(link::CartridgeLink& link, platform::Ui& ui, const std::vector<std::filesystem::path>& files);

}  // namespace tovrik::cartridge
