/*
 * Checks helpers shared across the application. These are the CRC-16 against a bit-by-bit
 * reference, name cleaning, creation of the data folders, atomic writes and whole-file reads, and
 * the Windows-1252 conversions in both directions.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/atomic_file.h"
#include "app/clean_name.h"
#include "app/crc16.h"
#include "app/data_folders.h"
#include "platform/com/windows1252.h"

namespace tovrik::app {
namespace {

std::span<const uint8_t> bytesOf(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

TEST(Crc16, CheckValueAndPiecewiseUpdate) {
  EXPECT_EQ(crc16(bytesOf("123456789")), 0x29B1);
  // Empty input returns the initial value 0xFFFF unchanged.
  EXPECT_EQ(crc16(bytesOf("")), 0xFFFF);
  // Continuing from a partial result gives the whole-input value, so `crc16` applies no final
  // transformation to its result.
  EXPECT_EQ(crc16Update(crc16(bytesOf("1234")), bytesOf("56789")), 0x29B1);
}

// Bit by bit, as the polynomial defines it: the reference for the table-driven form, which takes
// eight bytes at a time and the rest one by one.
uint16_t crc16BitByBit(uint16_t crc, std::span<const uint8_t> bytes) {
  for (uint8_t b : bytes) {
    // Each byte enters the top eight bits and is shifted out most significant bit first, dividing
    // by polynomial 0x1021.
    crc = static_cast<uint16_t>(crc ^ (b << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<uint16_t>((crc << 1) ^ 0x1021) : static_cast<uint16_t>(crc << 1);
    }
  }
  return crc;
}

TEST(Crc16, AgreesWithTheBitwiseDefinitionAtEveryLengthAndSplit) {
  std::vector<uint8_t> bytes(300);
  uint32_t state = 7;
  // A fixed linear congruential sequence; taking bits from 16 upward avoids the poorly mixed low
  // bits.
  for (uint8_t& b : bytes) b = static_cast<uint8_t>((state = state * 1103515245u + 12345u) >> 16);
  const std::span<const uint8_t> all(bytes);
  // Lengths 0 to 40 cover every remainder around the eight-byte steps.
  for (size_t length = 0; length <= 40; ++length) {
    EXPECT_EQ(crc16(all.first(length)), crc16BitByBit(kCrc16Initial, all.first(length))) << length;
  }
  const uint16_t whole = crc16BitByBit(kCrc16Initial, all);
  EXPECT_EQ(crc16(all), whole);
  // Splits every 13 bytes fall both on and off the eight-byte boundaries.
  for (size_t split = 0; split <= bytes.size(); split += 13) {
    EXPECT_EQ(crc16Update(crc16(all.first(split)), all.subspan(split)), whole) << split;
  }
}

TEST(CleanName, ReplacesEveryUnsafeByte) {
  struct Case {
    std::string in;
    bool keepSpace, keepTilde;
    std::string out;
  };
  // Dots become underscores as well, so `..` never survives as a parent-folder name.
  const Case cases[] = {
      {"Zelda: Minish Cap", true, true, "Zelda_ Minish Cap"},
      {"a b~c", false, false, "a_b_c"},
      {"a b~c", true, true, "a b~c"},
      {"../x", true, true, "___x"},
      {"a/b\\c", true, true, "a_b_c"},
      {"..", true, true, "__"},
      {"............", true, true, "____________"},
      {"\x01\x7f\xe9\"'*,.:;<=>^`|ok-_!()", true, true, "________________ok-_!()"},
  };
  for (const Case& c : cases) EXPECT_EQ(cleanedName(c.in, c.keepSpace, c.keepTilde), c.out) << c.in;
}

class TempFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test name give each test its own folder.
    root = std::filesystem::temp_directory_path() /
           ("tovrik-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  std::filesystem::path root;
};

using DataFolders = TempFolder;

TEST_F(DataFolders, CreatesTheThreeFoldersAndPassesOverFailures) {
  std::filesystem::create_directory(root / "saves");
  {
    // A file where a folder should be: that folder fails, the others are still made.
    std::FILE* f = std::fopen((root / "webcache").c_str(), "w");
    std::fclose(f);
  }
  createDataFolders(root);
  EXPECT_TRUE(std::filesystem::is_directory(root / "saves"));
  EXPECT_FALSE(std::filesystem::is_directory(root / "webcache"));
  EXPECT_TRUE(std::filesystem::is_directory(root / "cheats"));
  // Nothing is created when the root itself is missing.
  createDataFolders(root / "missing");  // the root itself is never made
  EXPECT_FALSE(std::filesystem::exists(root / "missing"));
  // A backslash-separated path is joined below the root with native separators.
  EXPECT_EQ(systemPath(root, "\\cheats\\pccheats.fcd"), root / "cheats/pccheats.fcd");
}

using AtomicFile = TempFolder;

TEST_F(AtomicFile, ReplacesTheFileAndLeavesNoTemporary) {
  const auto target = root / "pccheats.fcd";
  ASSERT_TRUE(writeFileAtomically(target, bytesOf("old")));
  ASSERT_TRUE(writeFileAtomically(target, bytesOf("new contents")));
  std::vector<uint8_t> read;
  ASSERT_TRUE(readWholeFile(target, read));
  EXPECT_EQ(std::string(read.begin(), read.end()), "new contents");
  // Exactly one entry: the target, with no temporary left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
}

TEST_F(AtomicFile, AFailedWriteKeepsTheOldFile) {
  const auto target = root / "cheats";
  std::filesystem::create_directory(target);  // a folder cannot be replaced by a file
  std::string error;
  EXPECT_FALSE(writeFileAtomically(target, bytesOf("x"), &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(target));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root), {}), 1);
  // A missing parent folder makes the write fail rather than create the folder.
  EXPECT_FALSE(writeFileAtomically(root / "no-such-folder" / "f", bytesOf("x")));
  std::vector<uint8_t> read;
  EXPECT_FALSE(readWholeFile(root / "absent", read));
}

TEST(Windows1252, EveryByteSurvivesTheRoundTrip) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  std::string back;
  // Bytes with no assigned character (such as 0x81) map to the matching control code point, which
  // lets all 256 values survive.
  EXPECT_TRUE(text::narrow(text::widen(all), back));
  EXPECT_EQ(back, all);
  EXPECT_TRUE(text::fromUtf8(text::toUtf8(all), back));
  EXPECT_EQ(back, all);
}

TEST(Windows1252, MapsAsWindowsDoes) {
  EXPECT_EQ(text::widenByte(0x80), u'\u20AC');
  EXPECT_EQ(text::widenByte(0x9F), u'\u0178');
  EXPECT_EQ(text::widenByte(0x81), u'\u0081');
  EXPECT_EQ(text::widenByte(0xE9), u'\u00E9');
  EXPECT_EQ(text::toUtf8("caf\xe9 \x80"), "caf\xc3\xa9 \xe2\x82\xac");
  std::string out;
  EXPECT_FALSE(text::fromUtf8("\xe6\x97\xa5", out));  // a character Windows-1252 cannot hold
  EXPECT_FALSE(text::fromUtf8("\xc3", out));          // cut short
  EXPECT_FALSE(text::fromUtf8("\xc0\xaf", out));      // overlong
  EXPECT_FALSE(text::narrow(u"\u65e5", out));
  // Besides returning false, `narrow` writes `?` for a character it cannot hold.
  EXPECT_EQ(out, "?");
}

}  // namespace
}  // namespace tovrik::app
