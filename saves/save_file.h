#pragma once
// A backed-up game save on the PC: a 1,072-byte header followed by the raw save memory.
//
// Header (little-endian):
//   @0      8  magic "ADVSAVEG" (no terminator; written, never checked)
//   @8      4  game identifier (the cartridge's 16-bit word, zero-extended)
//   @12    12  game title as the cartridge reported it (not terminated when all 12 are used)
//   @24     4  0
//   @28     4  save type (1..6, link/save_types.h)
//   @32     4  checksum the cartridge reported at backup (CRC-16; type 6: of the first half)
//   @36     4  data length in bytes
//   @40     4  flash chip identifier (16 bits)
//   @44  1024  comment: at most 1,000 bytes, then 0 bytes; lines separated by CR LF
//   @1068   4  0
//   @1072   n  the save memory from address 0
//
// Files live in <data root>/saves/<group>/<name>.qbk; the group is the game title and both
// names pass through the shared name cleaner (spaces and '~' replaced) before they become
// path components. <data root>/saves/$$$.tmp receives each backup before it is stored.

#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "link/save_types.h"

namespace tovrik::platform {
class Ui;
}

namespace tovrik::saves {

inline constexpr size_t kHeaderSize = 1072;
inline constexpr std::string_view kMagic = "ADVSAVEG";
inline constexpr size_t kTitleOffset = 12;
inline constexpr size_t kTitleSize = 12;
inline constexpr size_t kCommentOffset = 44;
inline constexpr size_t kCommentAreaSize = 1024;
inline constexpr size_t kCommentLimit = 1000;
inline constexpr std::string_view kSaveExtension = ".qbk";
inline constexpr std::string_view kWorkingFileName = "$$$.tmp";
// 1M FLASH saves travel, and are checksummed, in halves of this size.
inline constexpr uint32_t kFlashHalfSize = 0x10000;
// Emulators append a real-time-clock record of this size to some raw saves (layout below, at
// clockFooter).
inline constexpr size_t kClockFooterSize = 16;
// The largest save memory (1M FLASH), and so the largest save file and raw save there can be;
// larger files are refused before they are read.
inline constexpr size_t kLargestSaveData = [] {
  uint32_t largest = 0;
  for (const auto& type : link::kSaveTypes) largest = type.dataSize > largest ? type.dataSize : largest;
  return largest;
}();
inline constexpr size_t kLargestSaveFileBytes = kHeaderSize + kLargestSaveData;
inline constexpr size_t kLargestRawSaveBytes = kLargestSaveData + kClockFooterSize;

inline constexpr std::string_view kOverwriteQuestion = "A save with this name already exists\nOK to Overwrite?";
inline constexpr std::string_view kUnableToWrite = "Unable to write save file";

using HeaderBytes = std::array<uint8_t, kHeaderSize>;

// The fields of a header, for reading and for building one.
struct SaveHeader {
  uint32_t gameId = 0;
  std::array<uint8_t, kTitleSize> title{};
  uint32_t saveType = 0;
  uint32_t checksum = 0;
  uint32_t dataLength = 0;
  uint32_t chipId = 0;
  std::string comment;  // up to its first 0 byte

  static SaveHeader parse(const HeaderBytes& bytes);
  // Magic, fields, the comment cut to 1,000 bytes and zeros everywhere else.
  HeaderBytes bytes() const;
  // The title up to its first 0 byte, at most 12 characters.
  std::string titleText() const;
  void setTitle(std::string_view text);
};

// The comment area of a header replaced by the first 1,000 bytes of `comment` and 0 bytes.
void setHeaderComment(HeaderBytes& header, std::string_view comment);
// The comment: the area's text up to its first 0 byte.
std::string headerComment(const HeaderBytes& header);

// The data length a save type holds; 0 for type 0 and unknown types.
uint32_t saveTypeDataSize(uint32_t type);
// "64K EEPROM" and so on; "unknown" for a type outside the table.
std::string_view saveTypeMemory(uint32_t type);
bool isEepromType(uint32_t type);

// A save's name as the list shows it: everything from the last ".qbk" (any case) cut off.
std::string displayName(std::string_view fileName);

// A whole save file, checked: at least a header, and exactly the header's data length after it.
struct LoadedSave {
  HeaderBytes header{};
  std::vector<uint8_t> data;
  SaveHeader fields() const { return SaveHeader::parse(header); }
};

struct SaveFile {
  // <data root>/saves/
  static std::filesystem::path savesFolder(const std::filesystem::path& applicationFolder);
  static std::filesystem::path workingFile(const std::filesystem::path& applicationFolder);
  // <data root>/saves/<clean group>/<clean name>.qbk
  static std::filesystem::path pathOf(const std::filesystem::path& applicationFolder, std::string_view group,
                                      std::string_view name);

  // Whether files may be written into the group folder `folder`: a folder, or none yet. A group
  // folder that is a symbolic link would lead the write out of the data root, so it is refused,
  // with a message naming it in `error`.
  static bool groupWritable(const std::filesystem::path& folder, std::string* error = nullptr);

  // Cleans group and name, creates the group folder, asks before replacing an existing file
  // (Cancel: false, nothing written; with `replace` the user has agreed already) and writes the
  // file atomically. A group folder that is a symbolic link is refused with its message; a group
  // or name that is empty after cleaning, or a file that cannot be written, shows "Unable to
  // write save file".
  static bool write(const std::filesystem::path& applicationFolder, std::string_view group, std::string_view name,
                    std::span<const uint8_t> bytes, platform::Ui& ui, bool replace = false);

  // The first 1,072 bytes; false (with a reason naming the file) when they are not all there.
  static bool readHeader(const std::filesystem::path& path, HeaderBytes& header, std::string* error = nullptr);
  // The bytes after the header.
  static bool readData(const std::filesystem::path& path, std::vector<uint8_t>& data, std::string* error = nullptr);
  // Header and data, refused with a reason naming the file when it is shorter than a header or
  // the header's data length differs from the bytes that follow.
  static bool load(const std::filesystem::path& path, LoadedSave& save, std::string* error = nullptr);
  // A whole save file from outside the library (a file the program was given to open) stored
  // in it as write does: in the group of its game title, under its own file name without
  // ".qbk", after the same question. False, after a message, when it is no whole save file or
  // has no title; false also when it was not written. `group` is the group it went to.
  static bool storeOpened(const std::filesystem::path& applicationFolder, const std::filesystem::path& file,
                          platform::Ui& ui, std::string& group);
  // Replaces the header and keeps the data (the file is rewritten atomically).
  static bool rewriteHeader(const std::filesystem::path& path, const HeaderBytes& header, std::string* error = nullptr);
};

// Whether `bytes` are a whole save file: a header and exactly the header's data length after it.
// False with a reason that begins with `name` otherwise.
bool checkWholeSave(std::span<const uint8_t> bytes, std::string_view name, std::string* error = nullptr);

// Whether a loaded save can go to the cartridge, which takes the data length from the save
// type: the type must be known and its size the header's data length. False with a reason
// naming `path` otherwise.
bool checkRestorable(const LoadedSave& save, const std::filesystem::path& path, std::string* error = nullptr);

// The save memory as a raw file for emulators. EEPROM data can have its 8-byte blocks
// byte-reversed on the way, the order other tools use.
std::vector<uint8_t> exportRaw(const LoadedSave& save, bool swapEepromBlocks);

// The cartridge's real-time clock as the game reads it (local time).
struct ClockTime {
  int year = 2000;  // 2000..2099 (the clock keeps two digits)
  int month = 1;    // 1..12
  int day = 1;      // 1..31
  int weekday = 0;  // 0 Sunday .. 6 Saturday
  int hour = 0;     // 0..23
  int minute = 0;
  int second = 0;
};

// The 16-byte clock record emulators keep after the save memory, read back as the game's clock
// (the layout mGBA writes and reads; little-endian):
//   @0  1  year, two BCD digits (2026: 0x26)
//   @1  1  month, BCD (1..12)
//   @2  1  day of the month, BCD
//   @3  1  weekday, BCD (0 Sunday)
//   @4  1  hour, BCD, 0..23
//   @5  1  minute, BCD
//   @6  1  second, BCD
//   @7  1  the clock chip's control register: 0x40, the 24-hour mode
//   @8  8  the host's time when the clock was read, seconds since 1970 (UTC)
std::array<uint8_t, kClockFooterSize> clockFooter(const ClockTime& clock, int64_t hostSeconds);
inline constexpr uint8_t kClockControl24Hour = 0x40;
inline constexpr std::string_view kClockFooterDropped =
    "its last 16 bytes, an emulator's real-time clock record, were dropped: the cartridge keeps no clock";

// A save file built from a raw save and the header of a fresh backup of the inserted game (type,
// title, identifier and flash chip id come from it, the comment is empty). A trailing clock
// footer is dropped, the data is padded with 0xFF to the type's size and its checksum is
// computed as the cartridge computes it (a dropped footer is told in `warnings`). A raw save of the next larger save size whose bytes
// beyond the type's size are all 0xFF or all 0x00 (emulators write one size for every save of a
// kind) is cut to the type's size. The cut and the padding are told in `warnings`. False, with a
// reason, when the raw save is larger than the type's memory otherwise, or the backup header
// names no known type.
bool importRaw(const HeaderBytes& backupHeader, std::span<const uint8_t> raw, bool swapEepromBlocks,
               std::vector<uint8_t>& file, std::string* error = nullptr,
               std::vector<std::string>* warnings = nullptr);

// Reverses the byte order inside each 8-byte block, in place.
void swapEepromBlockOrder(std::span<uint8_t> data);

}  // namespace tovrik::saves
