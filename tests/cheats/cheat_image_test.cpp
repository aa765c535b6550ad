/*
 * Pins down the cheat image format through CheatImage's build, verify, unpack and parse, both
 * against exact bytes and by round trips. An image is a 12-byte header of three little-endian
 * words (payload length C, body length U and a CRC16 of the payload), followed by an LZ77 payload
 * that decodes to the body. The body is a run of game records, each a cheat count, a NUL-ended
 * name and its cheats, closed by a four-byte zero end mark. Counts take one byte, or two bytes
 * high byte first. Build refuses anything that would not read back, unpack caps U at one mebibyte,
 * and parse comes in a lenient form and an exact one.
 */
#include "cheats/cheat_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/crc16.h"
#include "cheats/lz77_codec.h"

namespace tovrik::cheats {
namespace {

using Games = std::vector<CheatImageGame>;
using Bytes = std::vector<uint8_t>;

// Fails the test on refusal, with build's error text in the failure message.
Bytes built(const Games& games, CountWidth width) {
  Bytes image;
  std::string error;
  EXPECT_TRUE(CheatImage::build(games, width, image, &error)) << error;
  return image;
}

// Returns the decoded body, reporting unpack's error text on failure.
Bytes bodyOf(const Bytes& image) {
  Bytes body;
  std::string error;
  EXPECT_TRUE(CheatImage::unpack(image, body, &error)) << error;
  return body;
}

// Reads an image back the way a caller would: check the CRC, unpack, then parse leniently with the
// same count width.
Games load(const Bytes& image, CountWidth width) {
  EXPECT_TRUE(CheatImage::verify(image));
  return CheatImage::parse(bodyOf(image), width);
}

// The top byte is widened to uint32_t before shifting, so a value of 0x80 or more there does not
// shift into the sign bit of an int.
uint32_t wordAt(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

// Each format test runs once per count width.
const CountWidth kWidths[] = {CountWidth::OneByte, CountWidth::TwoBytes};

const char* nameOf(CountWidth width) { return width == CountWidth::OneByte ? "one byte" : "two bytes"; }

// A small database touching every kind of record: several games, a cheat without codes, a
// cheat without a name, a code with every byte different.
Games sampleGames() {
  // Each code is an address and a 16-bit value, which the body stores as four and then two
  // little-endian bytes.
  return {
      {"Metroid Fusion",
       {{"Master code", {{0x9A5C8EF1, 0x3F82}, {0x4C3B3F1E, 0x62B1}, {0x1D9E2AB3, 0x0007}}},
        {"Infinite missiles", {{0x02000A2C, 0x0063}}},
        {"No codes yet", {}},
        {"", {{0x12345678, 0xABCD}}}}},
      {"   Three spaces", {{"Max health", {{0x03001234, 0xFFFF}, {0x03001236, 0x0000}}}}},
      {"Zelda", {}},
  };
}

TEST(CheatImageBuild, EmptyDatabaseIsAFourByteBodyInAnExactImage) {
  for (CountWidth width : kWidths) {
    const Bytes image = built({}, width);
    // The end mark alone: a literal 0, then three 0s referring one byte back.
    const Bytes payload{0x10, 0x04, 0x00, 0x00, 0x7F, 0x00, 0x00, 0x00};
    const uint16_t crc = app::crc16(payload);
    // C is 8, the payload length, and U is 4. The CRC fills bytes 8 and 9, and bytes 10 and 11
    // stay zero because verify rejects any bit above the 16-bit CRC.
    Bytes expected{0x08, 0, 0, 0, 0x04, 0, 0, 0, static_cast<uint8_t>(crc), static_cast<uint8_t>(crc >> 8), 0, 0};
    expected.insert(expected.end(), payload.begin(), payload.end());
    EXPECT_EQ(image, expected) << nameOf(width);
    EXPECT_EQ(bodyOf(image), Bytes(4, 0)) << nameOf(width);
    EXPECT_TRUE(load(image, width).empty()) << nameOf(width);
  }
}

TEST(CheatImageBuild, HeaderStatesPayloadBodyAndCrc) {
  for (CountWidth width : kWidths) {
    const Bytes image = built(sampleGames(), width);
    ASSERT_GT(image.size(), CheatImage::kHeaderBytes);
    const Bytes payload(image.begin() + CheatImage::kHeaderBytes, image.end());
    EXPECT_EQ(wordAt(image, 0), payload.size()) << nameOf(width);
    EXPECT_EQ(wordAt(image, 4), bodyOf(image).size()) << nameOf(width);
    EXPECT_EQ(wordAt(image, 8), app::crc16(payload)) << nameOf(width);
    // Compressing the body again and comparing shows that build stores exactly what the codec
    // makes, not merely something that decodes to the same body.
    Bytes recompressed;
    ASSERT_TRUE(Lz77Codec::compress(bodyOf(image), recompressed));
    EXPECT_EQ(payload, recompressed) << nameOf(width);
  }
}

TEST(CheatImageBuild, WritesTheBodyRecordsByteForByte) {
  struct Case {
    const char* what;
    Games games;
    CountWidth width;
    Bytes body;
  };
  std::vector<CheatImageCheat> many(300);
  // The count 300 is 0x012C, written 01 2C before the name G. Each empty cheat is then a two-byte
  // zero code count and a lone NUL, three bytes apiece, and the end mark follows.
  Bytes manyBody{0x01, 0x2C, 'G', 0};
  for (int i = 0; i < 300; ++i) manyBody.insert(manyBody.end(), {0, 0, 0});
  manyBody.insert(manyBody.end(), {0, 0, 0, 0});
  const Case cases[] = {
      {"one-byte counts", {{"G", {{"C", {{0x12345678, 0xABCD}}}}}}, CountWidth::OneByte,
       {0x01, 'G', 0, 0x01, 'C', 0, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0, 0, 0, 0}},
      {"two-byte counts", {{"G", {{"C", {{0x12345678, 0xABCD}}}}}}, CountWidth::TwoBytes,
       {0x00, 0x01, 'G', 0, 0x00, 0x01, 'C', 0, 0x78, 0x56, 0x34, 0x12, 0xCD, 0xAB, 0, 0, 0, 0}},
      {"cheat without codes or name", {{"G", {{"", {}}}}}, CountWidth::OneByte, {0x01, 'G', 0, 0x00, 0, 0, 0, 0, 0}},
      {"300 cheats counted high byte first", {{"G", many}}, CountWidth::TwoBytes, manyBody},
      {"names cut to 29 and 28 bytes",
       {{std::string(30, 'g'), {{std::string(29, 'c'), {}}}}},
       CountWidth::OneByte,
       [] {
         // The 30-byte game name keeps 29 bytes and its NUL. The 0x00 after that is the cheat's
         // zero code count, then come 28 of the 29 cheat name bytes, their NUL and the four-byte
         // end mark.
         Bytes b{0x01};
         b.insert(b.end(), 29, 'g');
         b.insert(b.end(), {0, 0x00});
         b.insert(b.end(), 28, 'c');
         b.insert(b.end(), {0, 0, 0, 0, 0});
         return b;
       }()},
      {"names stored as their bytes", {{"Pok\xE9mon \x80", {}}}, CountWidth::OneByte,
       {0x00, 'P', 'o', 'k', 0xE9, 'm', 'o', 'n', ' ', 0x80, 0, 0, 0, 0, 0}},
  };
  // Comparing only the unpacked body keeps these cases independent of how the encoder compresses
  // them.
  for (const Case& c : cases) {
    EXPECT_EQ(bodyOf(built(c.games, c.width)), c.body) << c.what;
  }
}

TEST(CheatImageBuild, ReadsBackAsTheSameGames) {
  for (CountWidth width : kWidths) {
    EXPECT_EQ(load(built(sampleGames(), width), width), sampleGames()) << nameOf(width);
  }
  // Cut names come back at their cut lengths, 29 and 28 bytes, not their full ones.
  Games cut{{std::string(30, 'g'), {{std::string(29, 'c'), {}}}}};
  const Games read = load(built(cut, CountWidth::TwoBytes), CountWidth::TwoBytes);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, std::string(29, 'g'));
  ASSERT_EQ(read[0].cheats.size(), 1u);
  EXPECT_EQ(read[0].cheats[0].name, std::string(28, 'c'));
}

TEST(CheatImageBuild, LeadingSpacesComeBackThroughTheSpacesBeforeTheBody) {
  // With one-byte counts and no cheats the body opens with a 0 count and then the spaces, which
  // the encoder takes from the spaces that fill its window before the body.
  const Games games{{"   x", {}}};
  const Bytes image = built(games, CountWidth::OneByte);
  EXPECT_EQ(bodyOf(image), (Bytes{0, ' ', ' ', ' ', 'x', 0, 0, 0, 0, 0}));
  // Literal 0, then the three spaces as a reference 4 back from position 1, reaching 3 bytes
  // before the body.
  EXPECT_EQ(Bytes(image.begin() + CheatImage::kHeaderBytes, image.end()),
            (Bytes{0x10, 0x0A, 0x00, 0x00, 0x4F, 0x00, 0x00, 0x03, 'x', 0x00, 0x10, 0x00}));
  // Although the reference reaches before the body, the image reads back as the same game.
  EXPECT_EQ(load(image, CountWidth::OneByte), games);
}

TEST(CheatImageBuild, FullCountsFitTheirWidth) {
  // 255 cheats of 255 codes each is the fullest one-byte record; 65535 cheats is the fullest
  // two-byte one.
  Games games{{"G", std::vector<CheatImageCheat>(255, {"c", std::vector<CheatImageCode>(255)})}};
  EXPECT_EQ(load(built(games, CountWidth::OneByte), CountWidth::OneByte), games);
  games = {{"G", std::vector<CheatImageCheat>(65535)}};
  EXPECT_EQ(load(built(games, CountWidth::TwoBytes), CountWidth::TwoBytes), games);
}

// Noise codes do not compress: a body this close to the limit makes an image larger than it.
Games incompressibleGames(size_t codes) {
  // The fixed seed makes the noise, and so the refusal that uses it, the same on every run.
  std::mt19937 generator(7);
  Games games;
  while (codes > 0) {
    CheatImageGame game{"Game " + std::to_string(games.size()), {}};
    // At most 200 cheats per game and 200 codes per cheat keep every count within one byte, so
    // only the overall size is under test.
    for (int c = 0; c < 200 && codes > 0; ++c) {
      CheatImageCheat cheat{"Cheat " + std::to_string(c), {}};
      for (int k = 0; k < 200 && codes > 0; ++k, --codes) {
        cheat.codes.push_back({static_cast<uint32_t>(generator()), static_cast<uint16_t>(generator())});
      }
      game.cheats.push_back(std::move(cheat));
    }
    games.push_back(std::move(game));
  }
  return games;
}

TEST(CheatImageBuild, RefusesWhatWouldNotReadBack) {
  struct Case {
    const char* what;
    Games games;
    CountWidth width;
    const char* error;
  };
  const Case cases[] = {
      {"256 cheats in one byte", {{"Big", std::vector<CheatImageCheat>(256)}}, CountWidth::OneByte,
       "game \"Big\" has 256 cheats; one-byte counts hold at most 255"},
      {"256 codes in one byte", {{"Big", {{"Many", std::vector<CheatImageCode>(256)}}}}, CountWidth::OneByte,
       "cheat \"Many\" of game \"Big\" has 256 codes; one-byte counts hold at most 255"},
      {"65536 cheats in two bytes", {{"Big", std::vector<CheatImageCheat>(65536)}}, CountWidth::TwoBytes,
       "game \"Big\" has 65536 cheats; two-byte counts hold at most 65535"},
      {"empty game name", {{"A", {}}, {"", {}}, {"B", {}}}, CountWidth::TwoBytes,
       "a game has an empty name, which would end the database there"},
      {"NUL in a game name", {{std::string("Ab\0c", 4), {}}}, CountWidth::TwoBytes,
       "the name of game \"Ab\" holds a NUL byte"},
      {"NUL in a cheat name", {{"G", {{std::string("x\0", 2), {}}}}}, CountWidth::TwoBytes,
       "the name of a cheat of game \"G\" holds a NUL byte"},
      {"body over 1 MiB", {{"G", std::vector<CheatImageCheat>(3, {"c", std::vector<CheatImageCode>(60000)})}},
       CountWidth::TwoBytes, "the database needs more than 1048576 bytes before compression"},
      {"image over 1 MiB", incompressibleGames(170000), CountWidth::TwoBytes,
       "the compressed database needs more than 1048576 bytes"},
  };
  // The body case needs 3 × 60000 codes × 6 bytes = 1080000 bytes for its codes alone, over
  // 1048576. The image case holds 170000 codes, 1020000 bytes plus short names, so it is the noise
  // growing under compression that passes the limit.
  for (const Case& c : cases) {
    // The image starts non-empty so the check below shows that a refused build clears it.
    Bytes image{1, 2, 3};
    std::string error;
    EXPECT_FALSE(CheatImage::build(c.games, c.width, image, &error)) << c.what;
    EXPECT_TRUE(image.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(CheatImageBuild, ANulPastTheKeptBytesIsCutAway) {
  // The NUL sits at index 29, just past the 29 bytes a game name keeps, so build accepts the name
  // and the cut drops the NUL.
  const Games games{{std::string(29, 'g') + std::string(1, '\0'), {}}};
  const Games read = load(built(games, CountWidth::OneByte), CountWidth::OneByte);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0].name, std::string(29, 'g'));
}

TEST(CheatImageVerify, ChecksTheWholeCrcWordOverTheSuppliedBytes) {
  const Bytes good = built(sampleGames(), CountWidth::TwoBytes);
  ASSERT_TRUE(CheatImage::verify(good));
  struct Case {
    const char* what;
    Bytes image;
  };
  const auto changed = [&](size_t at, uint8_t value) {
    Bytes b = good;
    b[at] = value;
    return b;
  };
  // One byte past the payload makes the image longer than C says.
  Bytes longer = good;
  longer.push_back(0);
  const Case cases[] = {
      {"a payload byte changed", changed(good.size() - 1, static_cast<uint8_t>(good.back() ^ 0x01))},
      {"a high CRC bit set", changed(10, 0x01)},
      {"the top CRC byte set", changed(11, 0x80)},
      {"a byte more than C", longer},
      {"the last byte missing", Bytes(good.begin(), good.end() - 1)},
      {"shorter than the header", Bytes(good.begin(), good.begin() + 11)},
      {"nothing", {}},
  };
  // Any bit set above the 16-bit CRC, and any length other than 12 plus C, fails verification.
  for (const Case& c : cases) EXPECT_FALSE(CheatImage::verify(c.image)) << c.what;
  // The header's C and U are not covered: only the payload is.
  EXPECT_TRUE(CheatImage::verify(changed(4, 0x77)));
}

// Lays out the same header build writes, but takes any U, so cases can declare a body the payload
// does not match.
Bytes imageWithPayload(uint32_t bodyLength, const Bytes& payload) {
  Bytes image(12, 0);
  for (int i = 0; i < 4; ++i) {
    image[i] = static_cast<uint8_t>(payload.size() >> (8 * i));
    image[4 + i] = static_cast<uint8_t>(bodyLength >> (8 * i));
  }
  const uint16_t crc = app::crc16(payload);
  image[8] = static_cast<uint8_t>(crc);
  image[9] = static_cast<uint8_t>(crc >> 8);
  image.insert(image.end(), payload.begin(), payload.end());
  return image;
}

TEST(CheatImageUnpack, DecodesWhatThePayloadHoldsWithinU) {
  struct Case {
    const char* what;
    Bytes image;
    Bytes body;
  };
  // This payload decodes to the single byte A, as the first case below expects.
  const Bytes literalA{0x10, 0x01, 0x00, 0x00, 0x7F, 'A'};
  Bytes cShort = imageWithPayload(1, literalA);
  cShort[0] = 0x40;  // C says more than the file holds: the bytes present are decoded
  const Case cases[] = {
      {"a valid payload", imageWithPayload(1, literalA), {'A'}},
      {"payload not LZ77", imageWithPayload(3, {0x11, 0x01, 0x00, 0x00, 0x7F, 'A'}), {0, 0, 0}},
      {"payload ends early", imageWithPayload(4, {0x10, 0x04, 0x00, 0x00, 0x7F, 'A'}), {'A', 0, 0, 0}},
      {"payload longer than U", imageWithPayload(2, {0x10, 0x04, 0x00, 0x00, 0x0F, 'A', 'B', 'C', 'D'}), {'A', 'B'}},
      {"C beyond the file", cShort, {'A'}},
      {"empty cartridge copy", imageWithPayload(0, {}), {}},
  };
  // In every case here the body comes out exactly U bytes long. A payload that is not LZ77 gives U
  // zeros, one that ends early is padded with zeros, one that decodes further is cut at U, and a C
  // beyond the file decodes only the bytes present.
  for (const Case& c : cases) {
    Bytes body;
    EXPECT_TRUE(CheatImage::unpack(c.image, body)) << c.what;
    EXPECT_EQ(body, c.body) << c.what;
  }
}

TEST(CheatImageUnpack, RefusesWhatItCannotHold) {
  struct Case {
    const char* what;
    Bytes image;
    const char* error;
  };
  const Case cases[] = {
      {"U over 1 MiB", imageWithPayload(CheatImage::kBufferLimit + 1, {0x10, 0x01, 0x00, 0x00, 0x7F, 'A'}),
       "the image announces a body of 1048577 bytes, more than 1048576"},
      {"U of 4 GiB", imageWithPayload(0xFFFFFFFF, {}), "the image announces a body of 4294967295 bytes, more than 1048576"},
      {"shorter than the header", Bytes(11, 0), "the image is shorter than its 12-byte header"},
  };
  for (const Case& c : cases) {
    // The body starts non-empty so the check shows that a refusal clears it.
    Bytes body{9};
    std::string error;
    EXPECT_FALSE(CheatImage::unpack(c.image, body, &error)) << c.what;
    EXPECT_TRUE(body.empty()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
  Bytes body;
  // U equal to kBufferLimit is still accepted and gives a body of that full size, even from an
  // empty payload.
  EXPECT_TRUE(CheatImage::unpack(imageWithPayload(CheatImage::kBufferLimit, {}), body));
  EXPECT_EQ(body.size(), CheatImage::kBufferLimit);
}

TEST(CheatImageParse, StopsAtTheFirstEmptyGameName) {
  // Game A has no cheats. The next record's count of 5 is never used, because its empty name ends
  // the parse.
  const Bytes body{0x00, 'A', 0, 0x05, 0, 0x00, 'B', 0};
  const Games games = CheatImage::parse(body, CountWidth::OneByte);
  ASSERT_EQ(games.size(), 1u);
  EXPECT_EQ(games[0].name, "A");
}

TEST(CheatImageParse, ABodyThatEndsInsideARecordYieldsTheGamesBeforeIt) {
  struct Case {
    const char* what;
    Bytes body;
    CountWidth width;
    std::vector<std::string> games;
  };
  const Bytes one{0x00, 'A', 0};  // a complete game without cheats, one-byte counts
  const auto after = [&](Bytes tail) {
    Bytes b = one;
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
  };
  const Case cases[] = {
      {"nothing", {}, CountWidth::OneByte, {}},
      {"no end mark", one, CountWidth::OneByte, {"A"}},
      {"half a two-byte count", {0x00}, CountWidth::TwoBytes, {}},
      {"game name without its NUL", after({0x00, 'B', 'B'}), CountWidth::OneByte, {"A"}},
      {"more cheats than there are", after({0x02, 'B', 0, 0x00, 'c', 0}), CountWidth::OneByte, {"A"}},
      {"cheat name without its NUL", after({0x01, 'B', 0, 0x00, 'c'}), CountWidth::OneByte, {"A"}},
      {"a code cut short", after({0x01, 'B', 0, 0x01, 'c', 0, 1, 2, 3, 4, 5}), CountWidth::OneByte, {"A"}},
      {"huge counts", after({0xFF, 0xFF, 'B', 0, 0xFF, 0xFF, 'c', 0, 1, 2}), CountWidth::TwoBytes, {}},
  };
  // The lenient parse keeps each complete game before the first record it cannot finish. In the
  // huge-counts case, the two-byte width reads 00 'A' as a count of 65 followed by an empty name,
  // so the parse ends before any game.
  for (const Case& c : cases) {
    std::vector<std::string> names;
    for (const auto& game : CheatImage::parse(c.body, c.width)) names.push_back(game.name);
    EXPECT_EQ(names, c.games) << c.what;
  }
}

TEST(CheatImageParse, ExactlyReadsWholeRecordsAndTheEndMark) {
  for (const CountWidth width : kWidths) {
    for (const Games& games : {Games{}, sampleGames()}) {
      // read starts with a stale game so the check shows that the exact parse replaces its
      // contents rather than appending.
      Games read{{"stale", {}}};
      std::string error;
      EXPECT_TRUE(CheatImage::parse(bodyOf(built(games, width)), width, read, &error)) << nameOf(width) << error;
      EXPECT_EQ(read, games) << nameOf(width);
    }
  }
}

TEST(CheatImageParse, ExactlyRefusesABodyItDoesNotReadToItsEnd) {
  struct Case {
    const char* what;
    Bytes body;
    CountWidth width;
    const char* mentions;
  };
  const Bytes endMark(4, 0);
  const auto join = [](std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& part : parts) b.insert(b.end(), part.begin(), part.end());
    return b;
  };
  const Bytes gameA{0x00, 'A', 0};  // a complete game without cheats, one-byte counts
  const Case cases[] = {
      {"nothing", {}, CountWidth::OneByte, "end mark"},
      {"no end mark", gameA, CountWidth::OneByte, "end mark"},
      {"half an end mark", join({gameA, {0, 0, 0}}), CountWidth::OneByte, "end mark"},
      {"a cut game name", join({gameA, {0x00, 'B', 'B'}}), CountWidth::OneByte, "byte 3"},
      {"a code cut short", join({gameA, {0x01, 'B', 0, 0x01, 'c', 0, 1, 2, 3}}), CountWidth::OneByte,
       "game \"B\""},
      {"a byte after the end mark", join({gameA, endMark, {0}}), CountWidth::OneByte, "1 bytes follow"},
      {"padding after the end mark", join({gameA, endMark, Bytes(100, 0)}), CountWidth::OneByte, "100 bytes"},
      {"an empty name with cheats", join({gameA, {0x03, 0, 0, 0}}), CountWidth::OneByte, "not the end mark"},
      {"one-byte counts read as two", bodyOf(built(sampleGames(), CountWidth::OneByte)), CountWidth::TwoBytes, ""},
      {"two-byte counts read as one", bodyOf(built(sampleGames(), CountWidth::TwoBytes)), CountWidth::OneByte, ""},
  };
  // A refused exact parse leaves read empty and gives an error naming where it stopped. The cut
  // name is reported at byte 3, where game B starts after the three bytes of game A, and trailing
  // bytes after the end mark are counted. A body read with the wrong count width must fail,
  // whatever the message says.
  for (const Case& c : cases) {
    Games read{{"stale", {}}};
    std::string error;
    EXPECT_FALSE(CheatImage::parse(c.body, c.width, read, &error)) << c.what;
    EXPECT_TRUE(read.empty()) << c.what;
    EXPECT_NE(error.find(c.mentions), std::string::npos) << c.what << ": " << error;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

}  // namespace
}  // namespace tovrik::cheats
