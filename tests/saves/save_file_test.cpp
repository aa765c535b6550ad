/*
 * Tests the save-file format and its file operations, each fixture test against its own temporary
 * data root and saves() folder. The header tests pin the byte layout that SaveHeader::bytes writes
 * and SaveHeader::parse reads back. The write and read tests call SaveFile's static functions,
 * which report problems as a FakeUi message or as an error string naming the path. The raw-save
 * tests feed importRaw a backup header of the inserted game and check that exportRaw gives the
 * memory back.
 */
#include "saves/save_file.h"

#include <algorithm>
#include <array>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "app/crc16.h"
#include "fakes/fake_ui.h"
#include "save_test_helpers.h"

namespace tovrik::saves {
namespace {

using platform::MessageAnswer;
using testing::headerFor;
using testing::patternData;
using testing::saveFileBytes;
using testing::TempDataRoot;

// Reads four bytes from at as a little-endian unsigned 32-bit value, so bytes EF BE 00 00 give
// 0xBEEF; at + 3 must lie inside b.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// Pins the header layout: magic at 0, game id at 8, a 12-byte title at 12, four zero bytes at 24,
// save type at 28, checksum at 32, data length at 36, chip id at 40, and the comment from 44 to
// the header's end.
TEST(SaveHeaderLayout, FieldsSitAtTheirOffsetsLittleEndianWithZerosBetween) {
  SaveHeader header = headerFor(5, 0xBEEF, "POKEMON RUBY", 0x10000, "line 1\r\nline 2", 0xBFD4);
  // Overwritten after headerFor so that the field at offset 32 holds a value the test can look
  // for.
  header.checksum = 0xA1B2;
  const HeaderBytes raw = header.bytes();
  const std::vector<uint8_t> b(raw.begin(), raw.end());
  EXPECT_EQ(std::string(b.begin(), b.begin() + 8), "ADVSAVEG");
  EXPECT_EQ(le32(b, 8), 0xBEEFu);
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 24), "POKEMON RUBY");  // all 12 used: no terminator
  EXPECT_EQ(le32(b, 24), 0u);
  EXPECT_EQ(le32(b, 28), 5u);
  EXPECT_EQ(le32(b, 32), 0xA1B2u);
  EXPECT_EQ(le32(b, 36), 0x10000u);
  EXPECT_EQ(le32(b, 40), 0xBFD4u);
  EXPECT_EQ(std::string(b.begin() + 44, b.begin() + 58), "line 1\r\nline 2");
  for (size_t i = 58; i < kHeaderSize; ++i) ASSERT_EQ(b[i], 0) << "offset " << i;

  // parse must give back every field that bytes wrote, including a title that fills all 12 bytes
  // with no terminator.
  const SaveHeader back = SaveHeader::parse(raw);
  EXPECT_EQ(back.gameId, 0xBEEFu);
  EXPECT_EQ(back.titleText(), "POKEMON RUBY");
  EXPECT_EQ(back.saveType, 5u);
  EXPECT_EQ(back.chipId, 0xBFD4u);
  EXPECT_EQ(back.comment, "line 1\r\nline 2");
}

// A 1200-byte comment is cut to 1000, so it ends at offset 44 + 1000 = 1044; writing a shorter one
// afterwards must zero the rest of the old text, not only overwrite its start.
TEST(SaveHeaderComment, IsCutToAThousandBytesAndALongerOldCommentLeavesNoTrace) {
  HeaderBytes header = headerFor(3, 1, "A", 512).bytes();
  setHeaderComment(header, std::string(1200, 'x'));
  EXPECT_EQ(headerComment(header), std::string(1000, 'x'));
  setHeaderComment(header, "short");
  EXPECT_EQ(headerComment(header), "short");
  for (size_t i = kCommentOffset + 5; i < kHeaderSize; ++i) ASSERT_EQ(header[i], 0) << "offset " << i;
}

// displayName drops everything from the last ".qbk", matched in any letter case: "a.qbk.b.qbk"
// keeps "a.qbk.b" and "a.qbk.bak" keeps "a". A name with no ".qbk" is kept whole, and ".qbk" alone
// gives an empty name.
TEST(SaveDisplayName, CutsFromTheLastQbkInAnyCaseAndKeepsOtherNamesWhole) {
  struct Case {
    const char* file;
    const char* shown;
  } cases[] = {
      {"My_Save.qbk", "My_Save"}, {"SAVE.QBK", "SAVE"},     {"x.QbK", "x"},
      {"a.qbk.bak", "a"},         {"a.qbk.b.qbk", "a.qbk.b"}, {"notes.txt", "notes.txt"},
      {".qbk", ""},               {"qbk", "qbk"},           {"save.qb", "save.qb"},
  };
  for (const Case& c : cases) EXPECT_EQ(displayName(c.file), c.shown) << c.file;
}

using SaveFileWrite = TempDataRoot;

// Each case maps a group and a save name to the folder and file expected under saves(). In these
// cases every slash, backslash, dot, space and tilde becomes an underscore and ".qbk" is appended,
// so "../x" becomes "___x" and no name climbs out of the saves folder.
TEST_F(SaveFileWrite, CleansGroupAndNameSoHostileTitlesStayInsideTheSavesFolder) {
  struct Case {
    const char* group;
    const char* name;
    const char* folder;
    const char* file;
  } cases[] = {
      {"ZELDA~MINISH", "My Save", "ZELDA_MINISH", "My_Save.qbk"},
      {"POKEMON RUBY", "a.qbk", "POKEMON_RUBY", "a_qbk.qbk"},
      {"../x", "../../evil", "___x", "______evil.qbk"},
      {"a/b", "c\\d", "a_b", "c_d.qbk"},
      {"..", "..", "__", "__.qbk"},
      {"............", "n", "____________", "n.qbk"},
  };
  for (const Case& c : cases) {
    tovrik::testing::FakeUi ui;
    const std::vector<uint8_t> bytes = {1, 2, 3};
    ASSERT_TRUE(SaveFile::write(root, c.group, c.name, bytes, ui)) << c.group;
    EXPECT_EQ(readFile(saves() / c.folder / c.file), bytes) << c.group;
    EXPECT_EQ(SaveFile::pathOf(root, c.group, c.name), saves() / c.folder / c.file);
    EXPECT_TRUE(ui.messages.empty());
  }
  // Nothing escaped: the data root holds only the saves folder.
  int entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(root)) {
    EXPECT_EQ(entry.path().filename(), "saves");
    ++entries;
  }
  EXPECT_EQ(entries, 1);
}

TEST_F(SaveFileWrite, AsksBeforeReplacingAndCancelKeepsTheOldFile) {
  tovrik::testing::FakeUi ui;
  ASSERT_TRUE(SaveFile::write(root, "GAME", "s", std::vector<uint8_t>{1}, ui));
  // The queued Cancel answers the overwrite question that the next write asks.
  ui.answers.push_back(MessageAnswer::Cancel);
  EXPECT_FALSE(SaveFile::write(root, "GAME", "s", std::vector<uint8_t>{2, 2}, ui));
  EXPECT_EQ(readFile(saves() / "GAME" / "s.qbk"), std::vector<uint8_t>{1});
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "A save with this name already exists\nOK to Overwrite?");
  EXPECT_EQ(ui.messages[0].caption, "Warning");
  EXPECT_EQ(ui.messages[0].icon, platform::MessageIcon::None);
  EXPECT_EQ(ui.messages[0].buttons, platform::MessageButtons::OkCancel);

  EXPECT_TRUE(SaveFile::write(root, "GAME", "s", std::vector<uint8_t>{3, 3, 3}, ui));  // OK
  EXPECT_EQ(readFile(saves() / "GAME" / "s.qbk"), (std::vector<uint8_t>{3, 3, 3}));
  int files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(saves() / "GAME")) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";
}

// An empty group, an empty name, and a group path taken by a plain file each fail with the same
// Stop-icon error. Exactly three messages means no overwrite question was asked along the way.
TEST_F(SaveFileWrite, RefusesAnEmptyGroupOrNameAndAFolderThatCannotBeWritten) {
  tovrik::testing::FakeUi ui;
  EXPECT_FALSE(SaveFile::write(root, "", "name", std::vector<uint8_t>{1}, ui));
  EXPECT_FALSE(SaveFile::write(root, "GAME", "", std::vector<uint8_t>{1}, ui));
  writeFile(saves() / "FILE", {0});  // a file where the group folder should be
  EXPECT_FALSE(SaveFile::write(root, "FILE", "name", std::vector<uint8_t>{1}, ui));
  ASSERT_EQ(ui.messages.size(), 3u);
  for (const auto& m : ui.messages) {
    EXPECT_EQ(m.text, "Unable to write save file");
    EXPECT_EQ(m.caption, "Error");
    EXPECT_EQ(m.icon, platform::MessageIcon::Stop);
  }
  EXPECT_FALSE(std::filesystem::exists(saves() / "name.qbk"));
}

using SaveFileRead = TempDataRoot;

// The header's data length, 512, matches the 512 bytes that follow, so load accepts the file;
// readData returns only those bytes, without the header.
TEST_F(SaveFileRead, LoadsAFileWhoseDataLengthMatches) {
  const auto data = patternData(512);
  writeFile(saves() / "G" / "a.qbk", saveFileBytes(headerFor(3, 7, "G", 512, "hi"), data));
  LoadedSave save;
  std::string error;
  ASSERT_TRUE(SaveFile::load(saves() / "G" / "a.qbk", save, &error)) << error;
  EXPECT_EQ(save.data, data);
  EXPECT_EQ(save.fields().comment, "hi");
  std::vector<uint8_t> only;
  ASSERT_TRUE(SaveFile::readData(saves() / "G" / "a.qbk", only));
  EXPECT_EQ(only, data);
}

// Each case is a file that load must refuse, with an error naming both the path and the cause.
// Worked size: type 6 holds 131072 bytes, so with the 1072-byte header the cap is 132144. Writing
// 0x20001 data bytes makes the file one byte larger than that.
TEST_F(SaveFileRead, RefusesShortAndMismatchedFilesNamingThem) {
  struct Case {
    const char* file;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"empty.qbk", {}, "0 bytes, shorter than the 1072-byte save header"},
      {"short.qbk", std::vector<uint8_t>(1071, 0), "1071 bytes, shorter than the 1072-byte save header"},
      {"fewer.qbk", saveFileBytes(headerFor(4, 1, "G", 8192), patternData(8000)),
       "its header gives 8192 bytes of save data, but 8000 follow"},
      {"more.qbk", saveFileBytes(headerFor(3, 1, "G", 512), patternData(513)),
       "its header gives 512 bytes of save data, but 513 follow"},
      {"huge-length.qbk", saveFileBytes(headerFor(3, 1, "G", 0xFFFFFFFF), patternData(512)),
       "its header gives 4294967295 bytes of save data, but 512 follow"},
      // One byte more than a 1M FLASH save file can hold is never read.
      {"too-large.qbk", saveFileBytes(headerFor(6, 1, "G", 0x20001), patternData(0x20001)),
       "is larger than 132144 bytes"},
  };
  for (const Case& c : cases) {
    const auto path = saves() / "G" / c.file;
    writeFile(path, c.bytes);
    LoadedSave save;
    std::string error;
    EXPECT_FALSE(SaveFile::load(path, save, &error)) << c.file;
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
    EXPECT_NE(error.find(c.says), std::string::npos) << error;
  }
  HeaderBytes header;
  std::string error;
  EXPECT_FALSE(SaveFile::readHeader(saves() / "G" / "short.qbk", header, &error));
  EXPECT_FALSE(SaveFile::readHeader(saves() / "G" / "missing.qbk", header, &error));
  EXPECT_NE(error.find("missing.qbk"), std::string::npos);
}

// A FIFO opened for reading blocks until a writer appears, so readHeader and load must check the
// file type first. Both the FIFO and a directory whose name ends in .qbk are refused.
TEST_F(SaveFileRead, TakesOnlyRegularFilesAndNeverWaitsOnAFifo) {
  const auto fifo = saves() / "G" / "fifo.qbk";
  std::filesystem::create_directories(fifo.parent_path());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::filesystem::create_directories(saves() / "G" / "folder.qbk");
  for (const auto& path : {fifo, saves() / "G" / "folder.qbk"}) {
    HeaderBytes header;
    LoadedSave save;
    std::string error;
    EXPECT_FALSE(SaveFile::readHeader(path, header, &error));
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << error;
    EXPECT_FALSE(SaveFile::load(path, save, &error));
    EXPECT_NE(error.find(path.string()), std::string::npos) << error;
  }
}

// A 900-byte comment is replaced by a 3-byte one; rewriteHeader touches only the header, so the
// 8192 data bytes behind it come back unchanged on load.
TEST_F(SaveFileRead, RewritingTheHeaderKeepsTheData) {
  const auto data = patternData(8192, 9);
  const auto path = saves() / "G" / "a.qbk";
  writeFile(path, saveFileBytes(headerFor(4, 1, "G", 8192, std::string(900, 'L')), data));
  HeaderBytes header;
  ASSERT_TRUE(SaveFile::readHeader(path, header));
  setHeaderComment(header, "new");
  ASSERT_TRUE(SaveFile::rewriteHeader(path, header));
  LoadedSave save;
  ASSERT_TRUE(SaveFile::load(path, save));
  EXPECT_EQ(save.fields().comment, "new");
  EXPECT_EQ(save.data, data);
}

// Raw saves for emulators: export gives the memory only, import builds a whole file from a
// backup header of the inserted game.
struct TypeCase {
  uint32_t type;
  size_t size;
};
// The six save type codes with their data sizes; codes 0 and 9 are refused as unknown further
// down.
constexpr TypeCase kTypes[] = {{1, 65536}, {2, 32768}, {3, 512}, {4, 8192}, {5, 65536}, {6, 131072}};

// Builds the header of a backup for the inserted game, with a fixed game id, title, chip id and
// comment that importRaw must copy or drop.
HeaderBytes backupHeaderOf(uint32_t type, uint32_t size) {
  SaveHeader header = headerFor(type, 0x4A21, "ADVANCEWARS", size, "from the backup", 0x1F3D);
  return header.bytes();
}

// For each type, import must build a file of exactly header plus data size. The header keeps the
// backup's game id, title and chip id but not its comment, and the file is split back into a
// LoadedSave by hand.
TEST(SaveRawFiles, ImportThenExportRoundTripsEveryTypeWithTheFileSizeAndChecksumRight) {
  for (const TypeCase& t : kTypes) {
    const auto raw = patternData(t.size, static_cast<uint8_t>(t.type));
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(importRaw(backupHeaderOf(t.type, uint32_t(t.size)), raw, false, file, &error)) << error;
    ASSERT_EQ(file.size(), kHeaderSize + t.size) << "type " << t.type;
    LoadedSave save;
    std::copy_n(file.begin(), kHeaderSize, save.header.begin());
    save.data.assign(file.begin() + kHeaderSize, file.end());
    const SaveHeader header = save.fields();
    EXPECT_EQ(header.saveType, t.type);
    EXPECT_EQ(header.gameId, 0x4A21u);
    EXPECT_EQ(header.titleText(), "ADVANCEWARS");
    EXPECT_EQ(header.chipId, 0x1F3Du);
    EXPECT_EQ(header.dataLength, t.size);
    EXPECT_EQ(header.comment, "");
    // For type 6 the checksum covers only the first 0x10000 bytes, half of its 131072; every other
    // type is summed over its whole data.
    const size_t checked = t.type == 6 ? 0x10000 : t.size;
    EXPECT_EQ(header.checksum, app::crc16(std::span<const uint8_t>(raw.data(), checked))) << "type " << t.type;
    EXPECT_EQ(exportRaw(save, false), raw);
    // With swap on, exportRaw must return the same bytes for every non-EEPROM type and different
    // ones for EEPROM types.
    EXPECT_EQ(exportRaw(save, true) == raw, !isEepromType(t.type)) << "block order swaps EEPROM only; type " << t.type;
  }
}

// Each case gives the raw size and how many leading raw bytes survive; everything after them, up
// to the type's size, must read 0xFF. For example, 8192 + 16 bytes for type 4 keep 8192 and drop
// the 16-byte clock footer. A 100-byte raw save for type 1 keeps all 100 bytes and is padded with
// 65436 bytes.
TEST(SaveRawFiles, ShortRawSavesArePaddedWithErasedMemoryAndClockFootersDropped) {
  struct Case {
    uint32_t type;
    size_t rawSize;
    size_t kept;
  } cases[] = {
      {4, 512, 512},            // a 4K EEPROM dump in a 64K EEPROM game: padded
      {4, 8192 + 16, 8192},     // clock footer behind a full save
      {6, 65536 + 16, 65536},   // footer behind a half-size flash dump
      {1, 100, 100},            // odd length: all data
      {3, 0, 0},                // empty file: erased memory
      {1, 32768, 32768},        // a standard size is never taken for data plus footer
  };
  for (const Case& c : cases) {
    const uint32_t size = saveTypeDataSize(c.type);
    const auto raw = patternData(c.rawSize, 3);
    std::vector<uint8_t> file;
    std::string error;
    ASSERT_TRUE(importRaw(backupHeaderOf(c.type, size), raw, false, file, &error)) << error;
    ASSERT_EQ(file.size(), kHeaderSize + size);
    std::vector<uint8_t> expected(size, 0xFF);
    std::copy_n(raw.begin(), c.kept, expected.begin());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + kHeaderSize))
        << "type " << c.type << " raw " << c.rawSize;
  }
}

// The footer warning must appear exactly once when 16 bytes past a save size are dropped, and
// never otherwise. 32768 bytes for type 1 is itself a save size, so none of it is taken for a
// footer.
TEST(SaveRawFiles, ADroppedClockFooterIsToldAndOnlyThen) {
  const struct {
    uint32_t type;
    size_t rawSize;
    bool dropped;
  } cases[] = {
      {4, 8192 + 16, true},
      {1, 65536 + 16, true},
      {3, 512 + 16, true},
      {1, 32768, false},  // a whole 32K SRAM in a 64K SRAM game, no footer
      {4, 8192, false},
      {1, 100, false},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file;
    std::string error;
    std::vector<std::string> warnings;
    ASSERT_TRUE(importRaw(backupHeaderOf(c.type, saveTypeDataSize(c.type)), patternData(c.rawSize), false, file, &error,
                          &warnings))
        << error;
    EXPECT_EQ(std::count(warnings.begin(), warnings.end(), std::string(kClockFooterDropped)), c.dropped ? 1 : 0)
        << c.rawSize << " bytes";
  }
}

// The clock record mGBA keeps after a save: seven BCD fields, the 24-hour control bit, then the
// host time as a little-endian 64-bit count of seconds.
TEST(SaveRawFiles, ClockFooterIsWrittenInTheEmulatorsLayout) {
  // Worked bytes: year 2026 is stored as 0x26 and month 12 as 0x12. 0x6942A0B5 becomes B5 A0 42 69
  // followed by four zeros. 0x1'0000'0001 needs a fifth byte, so bytes 8 and 12 are both 1.
  const struct {
    ClockTime clock;
    int64_t hostSeconds;
    std::array<uint8_t, kClockFooterSize> bytes;
  } cases[] = {
      {{2026, 12, 17, 4, 18, 5, 9}, 0x6942A0B5,
       {0x26, 0x12, 0x17, 0x04, 0x18, 0x05, 0x09, 0x40, 0xB5, 0xA0, 0x42, 0x69, 0, 0, 0, 0}},
      {{2000, 1, 1, 6, 0, 0, 0}, 946684800,
       {0x00, 0x01, 0x01, 0x06, 0x00, 0x00, 0x00, 0x40, 0x80, 0x43, 0x6D, 0x38, 0, 0, 0, 0}},
      {{2099, 9, 30, 3, 23, 59, 59}, 0x1'0000'0001,
       {0x99, 0x09, 0x30, 0x03, 0x23, 0x59, 0x59, 0x40, 0x01, 0, 0, 0, 0x01, 0, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(clockFooter(c.clock, c.hostSeconds), c.bytes) << c.clock.year;
}

// 513 bytes is one more than type 3's 512, and the error gives both counts. 65536 pattern bytes
// for the 32768-byte type 2 are refused too, and types 0 and 9 are refused whatever the data.
TEST(SaveRawFiles, RefusesARawSaveLargerThanTheGamesMemory) {
  std::vector<uint8_t> file = {9};
  std::string error;
  EXPECT_FALSE(importRaw(backupHeaderOf(3, 512), patternData(513), false, file, &error));
  EXPECT_NE(error.find("513 bytes, more than the 512 bytes of the game's 4K EEPROM save memory"), std::string::npos)
      << error;
  EXPECT_FALSE(importRaw(backupHeaderOf(2, 32768), patternData(65536), false, file, &error));
  EXPECT_FALSE(importRaw(backupHeaderOf(0, 0), patternData(16), false, file, &error));
  EXPECT_FALSE(importRaw(backupHeaderOf(9, 0), patternData(16), false, file, &error));
}

// Emulators write one size for every save of a kind: a file one save size too large whose extra
// bytes are erased (or zero) is the game's save with a warning; a short one is padded, also said.
TEST(SaveRawFiles, OneSaveSizeTooLargeWithAnEmptyTailIsCutAndTold) {
  struct Case {
    uint32_t type;
    size_t rawSize;
    int tail;  // the bytes past the type's size: 0xFF, 0x00, or -1 for data
    bool accepted;
    const char* warning;  // part of the one warning; null: none
  } cases[] = {
      {3, 8192, 0xFF, true, "8192 bytes, one save size more than the 512 bytes of the game's 4K EEPROM save memory; its last 7680 bytes are all 0xFF"},
      {3, 8192, 0x00, true, "are all 0x00 and were left out"},
      {3, 8192 + 16, 0xFF, true, "its last 7680 bytes are all 0xFF"},
      {4, 32768, 0xFF, true, "one save size more than the 8192 bytes"},
      {1, 131072, 0x00, true, "one save size more than the 65536 bytes"},
      {3, 8192, -1, false, nullptr},
      {3, 32768, 0xFF, false, nullptr},  // two sizes too large
      {4, 512, -1, true, "512 bytes, fewer than the 8192 bytes of the game's 64K EEPROM save memory; the other 7680 bytes were filled with 0xFF"},
      {4, 8192, -1, true, nullptr},
  };
  for (const Case& c : cases) {
    const uint32_t size = saveTypeDataSize(c.type);
    std::vector<uint8_t> raw = patternData(c.rawSize, 0x42);
    // Overwrites everything past the type's size with the tail byte. When the raw save is shorter
    // than the size, the range is empty and nothing changes.
    if (c.tail >= 0) std::fill(raw.begin() + std::min<size_t>(size, raw.size()), raw.end(), uint8_t(c.tail));
    std::vector<uint8_t> file;
    std::string error;
    std::vector<std::string> warnings;
    const bool accepted = importRaw(backupHeaderOf(c.type, size), raw, false, file, &error, &warnings);
    SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.rawSize) + " bytes");
    ASSERT_EQ(accepted, c.accepted) << error;
    if (!accepted) {
      EXPECT_NE(error.find("more than the " + std::to_string(size) + " bytes"), std::string::npos) << error;
      continue;
    }
    ASSERT_EQ(file.size(), kHeaderSize + size);
    std::vector<uint8_t> expected(size, 0xFF);
    // Expected data is the first min(size, raw size) raw bytes, then 0xFF. For the 512-byte raw
    // save of type 4, that is 512 pattern bytes and 7680 bytes of 0xFF.
    std::copy_n(raw.begin(), std::min<size_t>(size, raw.size()), expected.begin());
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), file.begin() + kHeaderSize));
    // The 8192 + 16 case also drops a clock footer; removing that warning leaves only the size
    // warning to count.
    std::erase(warnings, std::string(kClockFooterDropped));  // told as well, checked below
    ASSERT_EQ(warnings.size(), c.warning ? 1u : 0u);
    if (c.warning) {
      EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
    }
  }
}

// swap=true on import reverses each 8-byte block; exporting with swap reverses it again, so the
// round trip gives back the raw bytes while an unswapped export does not.
TEST(SaveRawFiles, EepromBlocksSwapOnRequestBothWays) {
  const auto raw = patternData(512, 5);
  std::vector<uint8_t> file;
  ASSERT_TRUE(importRaw(backupHeaderOf(3, 512), raw, /*swap=*/true, file));
  // Each 8-byte block arrives byte-reversed.
  for (size_t block = 0; block < 512; block += 8) {
    for (size_t i = 0; i < 8; ++i) ASSERT_EQ(file[kHeaderSize + block + i], raw[block + 7 - i]);
  }
  LoadedSave save;
  std::copy_n(file.begin(), kHeaderSize, save.header.begin());
  save.data.assign(file.begin() + kHeaderSize, file.end());
  EXPECT_EQ(exportRaw(save, true), raw);
  EXPECT_NE(exportRaw(save, false), raw);
  // The header checksum is taken over the data as stored, after the swap, not over the raw input.
  EXPECT_EQ(SaveHeader::parse(save.header).checksum, app::crc16(save.data)) << "checksum of the stored order";
}

}  // namespace
}  // namespace tovrik::saves
