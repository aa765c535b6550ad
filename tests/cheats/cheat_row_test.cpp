#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "cheats/cheat_row.h"

namespace tovrik::cheats {
namespace {

TEST(CodeText, PrintsAddressAndValueInUpperCaseHex) {
  EXPECT_EQ(codeText(0x0200A0FF, 0x0012), "0200A0FF0012");
  EXPECT_EQ(codeText(0x12345678, 0xABCD), "12345678ABCD");
  EXPECT_EQ(codeText(0, 0), "000000000000");
  EXPECT_EQ(codeText(0xFFFFFFFF, 0xFFFF), "FFFFFFFFFFFF");
}

TEST(CodeText, ReadsDigitsCaseInsensitivelyAndOthersAsZero) {
  struct Case {
    std::string text;
    uint32_t address;
    uint16_t value;
  };
  const Case cases[] = {
      {"0200a0FFzz12", 0x0200A0FF, 0x0012},
      {"abcdefABCDEF", 0xABCDEFAB, 0xCDEF},
      {"12345678ABCD9999", 0x12345678, 0xABCD},  // only the first 12 characters count
      {"g-G 0000FFFF", 0x00000000, 0xFFFF},
      {"1234", 0x12340000, 0x0000},  // a short text reads as padded with '0'
      {"", 0, 0},
  };
  for (const Case& c : cases) {
    uint32_t address = 1;
    uint16_t value = 1;
    parseCodeText(c.text, address, value);
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
}

TEST(SortKey, LowersAsciiAndDropsTildeWithTheNextCharacter) {
  struct Case {
    std::string name;
    std::string key;
  };
  const Case cases[] = {
      {"~xBeta", "beta"},
      {"Mario", "mario"},
      {"MARIO", "mario"},
      {"Zelda~", "zelda"},
      {"a~~b", "ab"},  // the first '~' takes the second with it
      {"A~bC~dE", "ace"},
      {"\xC0\xC9 Game", "\xC0\xC9 game"},  // only ASCII letters are lowered
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(sortKey(c.name), c.key) << c.name;
}

TEST(SortKey, IgnoresTheProcessLocale) {
  // The shell's toolkit sets the locale from the environment; keys must not move with it.
  const std::string before = std::setlocale(LC_ALL, nullptr);
  std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(sortKey("\xC0Z"), "\xC0z");
  std::setlocale(LC_ALL, before.c_str());
}

TEST(SortKey, ComparesAsUnsignedBytesShorterFirst) {
  EXPECT_LT(compareSortKeys("abc", "abd"), 0);
  EXPECT_LT(compareSortKeys("ab", "abc"), 0);
  EXPECT_GT(compareSortKeys("abc", "ab"), 0);
  EXPECT_EQ(compareSortKeys("mario", "mario"), 0);
  EXPECT_LT(compareSortKeys("z", "\xE9"), 0);  // 0xE9 sorts after every ASCII byte
  EXPECT_GT(compareSortKeys("\x80", "\x7F"), 0);
}

}  // namespace
}  // namespace tovrik::cheats
