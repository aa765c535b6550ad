/*
 * Reads, checks and writes save files: a header whose 32-bit little-endian fields sit at fixed
 * offsets, followed by the save data whose length the header states. SaveHeader::parse and bytes()
 * convert between the raw header and its fields. SaveFile places files under the saves folder by
 * cleaned group and name, refusing a symlinked group folder and asking before an overwrite. load
 * and storeOpened insist that the data length matches the header, while readHeader, readData and
 * rewriteHeader need only a header present. importRaw builds a whole save file from a raw dump and
 * a backup's header, fitting the dump to the game's save size.
 */
#include "saves/save_file.h"

#include <algorithm>
#include <system_error>

#include "app/atomic_file.h"
#include "app/clean_name.h"
#include "app/crc16.h"
#include "app/data_folders.h"
#include "link/save_types.h"
#include "platform/ui.h"

namespace tovrik::saves {
namespace {

// Byte offsets of the header's 32-bit little-endian fields.
constexpr size_t kGameIdOffset = 8;
constexpr size_t kTypeOffset = 28;
constexpr size_t kChecksumOffset = 32;
constexpr size_t kLengthOffset = 36;
constexpr size_t kChipOffset = 40;

// Least significant byte first: the bytes 00 80 00 00 at `at` read as 0x8000, that is 32768.
uint32_t readLe32(const HeaderBytes& bytes, size_t at) {
  return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
         uint32_t(bytes[at + 3]) << 24;
}

// The inverse of readLe32: byte i takes bits 8*i to 8*i+7, so 32768 is written as 00 80 00 00.
void writeLe32(HeaderBytes& bytes, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

// Callers pass a null pointer when they need only the result.
void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string quoted(const std::filesystem::path& path) {
  std::string text(1, '"');
  text += path.string();
  text += '"';
  return text;
}

// Only the length is checked here; whether the data that follows fits the header is left to
// checkWholeSave.
bool headerPresent(size_t size, std::string_view name, std::string* error) {
  if (size >= kHeaderSize) return true;
  std::string text(name);
  text += " is not a save file: ";
  text += std::to_string(size);
  text += " bytes, shorter than the 1072-byte save header";
  setError(error, std::move(text));
  return false;
}

// A save file's bytes: a regular file of at most the largest save file's size, at least a header.
bool readSaveFile(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error) {
  // Used by readHeader, readData and rewriteHeader; unlike load, it does not compare the data
  // length with the header.
  return app::readWholeFile(path, bytes, error, kLargestSaveFileBytes) && headerPresent(bytes.size(), quoted(path), error);
}

// Lowers only A to Z, whatever the locale, for the extension comparison in displayName.
char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

// Reads each field at its offset; the magic is neither read nor checked here.
SaveHeader SaveHeader::parse(const HeaderBytes& bytes) {
  SaveHeader header;
  header.gameId = readLe32(bytes, kGameIdOffset);
  std::copy_n(bytes.begin() + kTitleOffset, kTitleSize, header.title.begin());
  header.saveType = readLe32(bytes, kTypeOffset);
  header.checksum = readLe32(bytes, kChecksumOffset);
  header.dataLength = readLe32(bytes, kLengthOffset);
  header.chipId = readLe32(bytes, kChipOffset);
  header.comment = headerComment(bytes);
  return header;
}

HeaderBytes SaveHeader::bytes() const {
  // Zero-initialised, so every byte that no field writes ends up zero.
  HeaderBytes out{};
  std::copy(kMagic.begin(), kMagic.end(), out.begin());
  writeLe32(out, kGameIdOffset, gameId);
  std::copy(title.begin(), title.end(), out.begin() + kTitleOffset);
  writeLe32(out, kTypeOffset, saveType);
  writeLe32(out, kChecksumOffset, checksum);
  writeLe32(out, kLengthOffset, dataLength);
  writeLe32(out, kChipOffset, chipId);
  setHeaderComment(out, comment);
  return out;
}

// Stops at the first zero byte; a title with no zero byte is taken whole.
std::string SaveHeader::titleText() const {
  const auto end = std::find(title.begin(), title.end(), uint8_t{0});
  return std::string(title.begin(), end);
}

void SaveHeader::setTitle(std::string_view text) {
  // Zero-fills first so a shorter title keeps none of the previous one's bytes; text longer than
  // kTitleSize is cut.
  title.fill(0);
  std::copy_n(text.begin(), std::min(text.size(), kTitleSize), title.begin());
}

void setHeaderComment(HeaderBytes& header, std::string_view comment) {
  const auto area = header.begin() + kCommentOffset;
  // The whole area is zeroed first, so nothing of an older, longer comment survives; at most
  // kCommentLimit bytes of the new one are copied.
  std::fill_n(area, kCommentAreaSize, uint8_t{0});
  std::copy_n(comment.begin(), std::min(comment.size(), kCommentLimit), area);
}

std::string headerComment(const HeaderBytes& header) {
  const auto area = header.begin() + kCommentOffset;
  // Reads up to the first zero byte, or the whole area when it holds none.
  const auto end = std::find(area, area + kCommentAreaSize, uint8_t{0});
  return std::string(area, end);
}

uint32_t saveTypeDataSize(uint32_t type) {
  const link::SaveType* entry = link::findSaveType(type);
  // Zero stands for an unknown type; checkRestorable and importRaw refuse a save on it.
  return entry ? entry->dataSize : 0;
}

std::string_view saveTypeMemory(uint32_t type) {
  const link::SaveType* entry = link::findSaveType(type);
  // A known entry whose data size is 0 also reads as "unknown".
  return entry && entry->dataSize ? entry->memory : std::string_view("unknown");
}

bool isEepromType(uint32_t type) { return type == 3 || type == 4; }

std::string displayName(std::string_view fileName) {
  // Scans from the end backward for the last place the extension occurs, lowering the file's
  // letters before comparing, and keeps what comes before it: with ".qbk" as the extension,
  // "My_backup.QBK" gives "My_backup". A name without it comes back unchanged.
  for (size_t at = fileName.size(); at >= kSaveExtension.size(); --at) {
    const size_t start = at - kSaveExtension.size();
    bool match = true;
    for (size_t i = 0; i < kSaveExtension.size() && match; ++i) {
      match = lowerAscii(fileName[start + i]) == kSaveExtension[i];
    }
    if (match) return std::string(fileName.substr(0, start));
  }
  return std::string(fileName);
}

std::filesystem::path SaveFile::savesFolder(const std::filesystem::path& applicationFolder) {
  return app::systemPath(applicationFolder, app::kSavesFolder);
}

std::filesystem::path SaveFile::workingFile(const std::filesystem::path& applicationFolder) {
  return savesFolder(applicationFolder) / std::string(kWorkingFileName);
}

std::filesystem::path SaveFile::pathOf(const std::filesystem::path& applicationFolder, std::string_view group,
                                       std::string_view name) {
  // Cleaned as write() cleans them, so this names the file that write() makes for the same group
  // and name.
  return savesFolder(applicationFolder) / app::cleanedName(std::string(group), false, false) /
         (app::cleanedName(std::string(name), false, false) + std::string(kSaveExtension));
}

bool SaveFile::groupWritable(const std::filesystem::path& folder, std::string* error) {
  std::error_code ec;
  // symlink_status does not follow the link; a missing folder or a failed query is no symlink, so
  // it passes and write() creates it.
  const std::filesystem::file_status status = std::filesystem::symlink_status(folder, ec);
  if (!std::filesystem::is_symlink(status)) return true;
  setError(error, "The save folder " + quoted(folder) +
                      " is a symbolic link; nothing is written through it, so that every save stays in the data "
                      "root.");
  return false;
}

bool SaveFile::write(const std::filesystem::path& applicationFolder, std::string_view group, std::string_view name,
                     std::span<const uint8_t> bytes, platform::Ui& ui, bool replace) {
  using platform::MessageAnswer;
  using platform::MessageButtons;
  using platform::MessageIcon;
  const std::string cleanGroup = app::cleanedName(std::string(group), false, false);
  const std::string cleanName = app::cleanedName(std::string(name), false, false);
  // Except for the symlink refusal and a declined overwrite, every failure shows this same
  // message.
  auto unable = [&] {
    ui.messageBox(kUnableToWrite, "Error", MessageIcon::Stop, MessageButtons::Ok);
    return false;
  };
  // An empty group would put the file among the working files of the saves folder itself.
  if (cleanGroup.empty() || cleanName.empty()) return unable();
  const std::filesystem::path folder = savesFolder(applicationFolder) / cleanGroup;
  std::string refused;
  if (!groupWritable(folder, &refused)) {
    ui.messageBox(refused, "Error", MessageIcon::Stop, MessageButtons::Ok);
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  const std::filesystem::path path = folder / (cleanName + std::string(kSaveExtension));
  // An error from exists() counts as no file and nothing is asked; any answer but Ok returns false
  // without a further message.
  if (!replace && std::filesystem::exists(path, ec)) {
    if (ui.messageBox(kOverwriteQuestion, "Warning", MessageIcon::None, MessageButtons::OkCancel) !=
        MessageAnswer::Ok) {
      return false;
    }
  }
  if (!app::writeFileAtomically(path, bytes)) return unable();
  return true;
}

bool SaveFile::storeOpened(const std::filesystem::path& applicationFolder, const std::filesystem::path& file,
                           platform::Ui& ui, std::string& group) {
  std::vector<uint8_t> bytes;
  std::string error;
  // The whole file is checked, both header and data length, before anything is stored.
  if (!app::readWholeFile(file, bytes, &error, kLargestSaveFileBytes) ||
      !checkWholeSave(bytes, quoted(file), &error)) {
    ui.messageBox(error, "Error", platform::MessageIcon::Stop, platform::MessageButtons::Ok);
    return false;
  }
  HeaderBytes header;
  std::copy_n(bytes.begin(), kHeaderSize, header.begin());
  // The group is the header's raw title: write() cleans it for the folder, and the caller gets it
  // uncleaned through `group`, even when the write then fails.
  group = SaveHeader::parse(header).titleText();
  // The save is named after the opened file, without its extension.
  return write(applicationFolder, group, displayName(file.filename().string()), bytes, ui);
}

bool SaveFile::readHeader(const std::filesystem::path& path, HeaderBytes& header, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readSaveFile(path, bytes, error)) return false;
  std::copy_n(bytes.begin(), kHeaderSize, header.begin());
  return true;
}

bool SaveFile::readData(const std::filesystem::path& path, std::vector<uint8_t>& data, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readSaveFile(path, bytes, error)) return false;
  data.assign(bytes.begin() + kHeaderSize, bytes.end());
  return true;
}

bool checkWholeSave(std::span<const uint8_t> bytes, std::string_view name, std::string* error) {
  if (!headerPresent(bytes.size(), name, error)) return false;
  HeaderBytes header;
  std::copy_n(bytes.begin(), kHeaderSize, header.begin());
  // The data must be exactly as long as the header states: a header giving 32768 is damaged when
  // 32769 or 32767 bytes follow it.
  const uint32_t length = readLe32(header, kLengthOffset);
  const size_t follow = bytes.size() - kHeaderSize;
  if (length == follow) return true;
  std::string text(name);
  text += " is damaged: its header gives ";
  text += std::to_string(length);
  text += " bytes of save data, but ";
  text += std::to_string(follow);
  text += " follow";
  setError(error, std::move(text));
  return false;
}

bool SaveFile::load(const std::filesystem::path& path, LoadedSave& save, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!app::readWholeFile(path, bytes, error, kLargestSaveFileBytes) || !checkWholeSave(bytes, quoted(path), error)) {
    return false;
  }
  std::copy_n(bytes.begin(), kHeaderSize, save.header.begin());
  save.data.assign(bytes.begin() + kHeaderSize, bytes.end());
  return true;
}

bool SaveFile::rewriteHeader(const std::filesystem::path& path, const HeaderBytes& header, std::string* error) {
  std::vector<uint8_t> bytes;
  if (!readSaveFile(path, bytes, error)) return false;
  // Only the first kHeaderSize bytes are replaced; the save data is written back unchanged.
  std::copy(header.begin(), header.end(), bytes.begin());
  return app::writeFileAtomically(path, bytes, error);
}

bool checkRestorable(const LoadedSave& save, const std::filesystem::path& path, std::string* error) {
  // Two conditions: the type must be known, and the header's data length must be exactly that
  // type's size.
  const SaveHeader header = save.fields();
  const uint32_t size = saveTypeDataSize(header.saveType);
  if (size == 0) {
    setError(error, quoted(path) + " cannot be restored: its save type " + std::to_string(header.saveType) +
                        " is not a known type of save memory");
    return false;
  }
  if (size != header.dataLength) {
    setError(error, quoted(path) + " cannot be restored: a " + std::string(saveTypeMemory(header.saveType)) +
                        " save holds " + std::to_string(size) + " bytes, but the file holds " +
                        std::to_string(header.dataLength));
    return false;
  }
  return true;
}

void swapEepromBlockOrder(std::span<uint8_t> data) {
  // Reverses each whole 8-byte block in place, 01 02 … 08 becoming 08 07 … 01; a shorter tail is
  // left alone, and applying it twice restores the order.
  for (size_t at = 0; at + 8 <= data.size(); at += 8) std::reverse(data.begin() + at, data.begin() + at + 8);
}

std::vector<uint8_t> exportRaw(const LoadedSave& save, bool swapEepromBlocks) {
  std::vector<uint8_t> raw = save.data;
  // Works on a copy, so the loaded save itself is never swapped.
  if (swapEepromBlocks && isEepromType(save.fields().saveType)) swapEepromBlockOrder(raw);
  return raw;
}

std::array<uint8_t, kClockFooterSize> clockFooter(const ClockTime& clock, int64_t hostSeconds) {
  // Two BCD digits from the value's last two decimal places: 45 gives 0x45, and a year of 2026,
  // taken % 100, gives 0x26.
  auto bcd = [](int value) { return static_cast<uint8_t>(((value / 10) % 10) << 4 | value % 10); };
  std::array<uint8_t, kClockFooterSize> footer{};
  footer[0] = bcd(clock.year % 100);
  footer[1] = bcd(clock.month);
  footer[2] = bcd(clock.day);
  footer[3] = bcd(clock.weekday);
  footer[4] = bcd(clock.hour);
  footer[5] = bcd(clock.minute);
  footer[6] = bcd(clock.second);
  footer[7] = kClockControl24Hour;
  // Bytes 8 to 15 hold the host's seconds as a 64-bit little-endian count; a negative count keeps
  // its two's-complement bits.
  const auto seconds = static_cast<uint64_t>(hostSeconds);
  for (size_t i = 0; i < 8; ++i) footer[8 + i] = static_cast<uint8_t>(seconds >> (8 * i));
  return footer;
}

bool importRaw(const HeaderBytes& backupHeader, std::span<const uint8_t> raw, bool swapEepromBlocks,
               std::vector<uint8_t>& file, std::string* error, std::vector<std::string>* warnings) {
  // Game id, title, save type and chip id come from the inserted game's backup header, so the new
  // file belongs to that game; only checksum, length and comment are replaced below.
  SaveHeader header = SaveHeader::parse(backupHeader);
  const uint32_t size = saveTypeDataSize(header.saveType);
  if (size == 0) {
    setError(error, "the inserted game has no save memory of a known type");
    return false;
  }
  auto warn = [&](std::string text) {
    if (warnings) warnings->push_back(std::move(text));
  };
  const std::string memory(saveTypeMemory(header.saveType));
  // A clock footer follows a save of one of the standard sizes; any other length is all data.
  size_t length = raw.size();
  // The footer is dropped only when the length minus the footer is a table size and the length
  // itself is not: for a table size N, N + kClockFooterSize bytes become N with a warning. Raw
  // data of kClockFooterSize bytes or fewer is never checked.
  if (length > kClockFooterSize) {
    const size_t withoutFooter = length - kClockFooterSize;
    bool standard = false, footer = false;
    for (const auto& type : link::kSaveTypes) {
      standard = standard || type.dataSize == length;
      footer = footer || (type.dataSize != 0 && type.dataSize == withoutFooter);
    }
    if (footer && !standard) {
      length = withoutFooter;
      warn(std::string(kClockFooterDropped));
    }
  }
  // Surplus is accepted only when the length is exactly the next table size above the type's and
  // every byte beyond the type's size is 0xFF, or every one is 0x00. Were the type's size 512 and
  // the next 2048, a 2048-byte dump ending in 1536 bytes of 0xFF keeps its first 512. With no
  // larger size, nextSize stays 0 and any surplus is refused.
  if (length > size) {
    uint32_t nextSize = 0;  // the smallest save size above the type's
    for (const auto& type : link::kSaveTypes) {
      if (type.dataSize > size && (nextSize == 0 || type.dataSize < nextSize)) nextSize = type.dataSize;
    }
    // Ends at `length`, so a footer already dropped above is not part of the tail.
    const auto tail = raw.subspan(size, length - size);
    const bool erased = std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0xFF; });
    const bool zeroed = std::all_of(tail.begin(), tail.end(), [](uint8_t b) { return b == 0x00; });
    if (length != nextSize || (!erased && !zeroed)) {
      setError(error, "the raw save holds " + std::to_string(length) + " bytes, more than the " + std::to_string(size) +
                          " bytes of the game's " + memory + " save memory");
      return false;
    }
    warn("the raw save holds " + std::to_string(length) + " bytes, one save size more than the " +
         std::to_string(size) + " bytes of the game's " + memory + " save memory; its last " +
         std::to_string(length - size) + " bytes are all " + (erased ? "0xFF" : "0x00") + " and were left out");
    length = size;
  } else if (length < size) {
    warn("the raw save holds " + std::to_string(length) + " bytes, fewer than the " + std::to_string(size) +
         " bytes of the game's " + memory + " save memory; the other " + std::to_string(size - length) +
         " bytes were filled with 0xFF");
  }
  // Pre-filling with 0xFF pads a short raw save out to the type's size.
  std::vector<uint8_t> data(size, 0xFF);  // erased memory beyond what the file holds
  std::copy_n(raw.begin(), length, data.begin());
  // Swapped before the checksum, so the CRC covers the bytes in the order the file stores them.
  if (swapEepromBlocks && isEepromType(header.saveType)) swapEepromBlockOrder(data);
  // For save type 6 the CRC covers only the first kFlashHalfSize bytes; for every other type it
  // covers all size bytes.
  const size_t checked = header.saveType == 6 ? kFlashHalfSize : size;
  header.checksum = app::crc16(std::span<const uint8_t>(data.data(), checked));
  header.dataLength = size;
  // The backup's comment is cleared, so the imported file starts without one.
  header.comment.clear();
  const HeaderBytes bytes = header.bytes();
  // The result is the rebuilt header followed by exactly size data bytes, matching what
  // checkWholeSave requires.
  file.assign(bytes.begin(), bytes.end());
  file.insert(file.end(), data.begin(), data.end());
  return true;
}

}  // namespace tovrik::saves
