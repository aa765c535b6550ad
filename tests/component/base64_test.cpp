/*
 * Checks the Base64 encoder and decoder against the RFC 4648 vectors and on their special rules. A
 * no-padding flag drops the equals signs, and CRLF breaks follow each 76 characters unless a
 * no-line-breaks flag is given. Decoding skips any character outside the alphabet. It returns
 * false when the text holds anything other than alphabet characters, padding, whitespace or NUL. A
 * UTF-16 overload decodes each unit's low and high bytes, and output never exceeds the given
 * buffer size.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "component/base64.h"

namespace tovrik::vestrel {
namespace {

std::string encode(const std::string& bytes, unsigned flags = kBase64NoLineBreaks) {
  return Base64Encode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), flags);
}

std::string decode(const std::string& text) {
  // One byte more than the text is room enough, since decoding yields fewer bytes than characters.
  std::vector<uint8_t> out(text.size() + 1);
  size_t written = 0;
  EXPECT_TRUE(Base64Decode(reinterpret_cast<const uint8_t*>(text.data()), text.size(), out.data(), out.size(), written));
  return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
}

struct Vector {
  const char* bytes;
  const char* text;
};

// RFC 4648, section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, EncodesAndDecodesTheRfc4648Vectors) {
  for (const auto& v : kRfc4648) {
    EXPECT_EQ(encode(v.bytes), v.text) << v.bytes;
    EXPECT_EQ(decode(v.text), v.bytes) << v.text;
  }
}

TEST(Base64, NoPaddingFlagDropsTheEqualsSigns) {
  EXPECT_EQ(encode("f", kBase64NoLineBreaks | kBase64NoPadding), "Zg");
  EXPECT_EQ(encode("fo", kBase64NoLineBreaks | kBase64NoPadding), "Zm8");
}

TEST(Base64, LineBreaksFollowEvery76CharactersButNotTheLast) {
  const std::string bytes(114, '\xA5');  // exactly two lines of 76 characters
  // Flags 0 ask for both padding and line breaks. 114 bytes make 152 characters, two lines of 76,
  // with a CRLF only between them.
  const std::string text = encode(bytes, 0);
  ASSERT_EQ(text.size(), 76u + 2 + 76u);
  EXPECT_EQ(text.substr(76, 2), "\r\n");
  EXPECT_EQ(text.find("\r\n", 78), std::string::npos);
  EXPECT_EQ(encode(bytes), std::string(text).erase(76, 2));
}

TEST(Base64, DecodingSkipsEverythingOutsideTheAlphabet) {
  const std::string bytes = "\x00\xFF\x10 binary image \x80\x81";
  const std::string plain = encode(bytes);
  std::string broken;
  for (size_t i = 0; i < plain.size(); ++i) {
    broken += plain[i];
    // Puts a CRLF after every fifth character and a space after every seventh, starting with the
    // first.
    if (i % 5 == 4) broken += "\r\n";
    if (i % 7 == 0) broken += ' ';
  }
  EXPECT_EQ(decode(broken), bytes);
  EXPECT_EQ(decode(encode(bytes, 0)), bytes);
}

TEST(Base64, PartialGroupsGiveWhatTheirBitsHold) {
  EXPECT_EQ(decode("Zm9").size(), 2u);     // three characters: two bytes
  EXPECT_EQ(decode("Zm9vY").size(), 3u);   // five characters: three bytes, the lone one gives none
  EXPECT_EQ(decode("Zm9vYg").size(), 4u);
}

TEST(Base64, WideTextIsDecodedOverItsLowAndHighBytes) {
  const std::u16string wide = u"Zm9v\r\nYmFy";
  // The high bytes here are zero, so one byte per unit is room enough.
  std::vector<uint8_t> out(wide.size());
  size_t written = 0;
  ASSERT_TRUE(Base64Decode(wide, out.data(), out.size(), written));
  EXPECT_EQ(std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written)), "foobar");
}

TEST(Base64, TextWithBytesOutsideTheAlphabetPaddingAndBlanksIsNotBase64) {
  const struct {
    std::string text;
    bool clean;
  } cases[] = {
      {"Zm9v\r\nYmFy", true},
      {" Zm9v\tYm E=\n", true},
      {std::string("Zm9v\0Yg==", 9), true},  // the zero high bytes of wide text
      {"", true},
      {"this is not base64!", false},
      {"Zm9v-YmFy", false},  // the URL-safe alphabet is another alphabet
      {"Zm9v\xC3\xA9", false},
  };
  // The return value says whether the text was clean. A '!', a '-' or UTF-8 bytes make it false,
  // while line breaks, tabs, spaces and NULs do not.
  for (const auto& c : cases) {
    std::vector<uint8_t> out(c.text.size() + 1);
    size_t written = 0;
    EXPECT_EQ(Base64Decode(reinterpret_cast<const uint8_t*>(c.text.data()), c.text.size(), out.data(), out.size(), written),
              c.clean)
        << c.text;
  }
  std::vector<uint8_t> out(8);
  size_t written = 0;
  EXPECT_FALSE(Base64Decode(u"Zm9v\u00e9", out.data(), out.size(), written));
  EXPECT_TRUE(Base64Decode(u"Zm9v\r\n", out.data(), out.size(), written));
}

TEST(Base64, NeverWritesPastTheBuffer) {
  // A unit whose two bytes are both alphabet characters counts twice; the buffer sized by
  // characters must still hold.
  const std::u16string wide(8, static_cast<char16_t>(0x4141));
  std::vector<uint8_t> out(wide.size() + 4, 0xEE);
  size_t written = 0;
  // Eight units give 16 alphabet characters, which is 96 bits or 12 bytes. The stated size is 8,
  // so exactly 8 bytes are written and the 0xEE guard bytes after them stay.
  Base64Decode(wide, out.data(), wide.size(), written);
  EXPECT_EQ(written, wide.size());
  for (size_t i = wide.size(); i < out.size(); ++i) EXPECT_EQ(out[i], 0xEE);
}

}  // namespace
}  // namespace tovrik::vestrel
