#include "cheats/lz77_codec.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "classic_lzss.h"

namespace tovrik::cheats {
namespace {

std::vector<uint8_t> bytesOf(const std::string& text) { return {text.begin(), text.end()}; }

std::vector<uint8_t> compressed(const std::vector<uint8_t>& input) {
  std::vector<uint8_t> payload;
  EXPECT_TRUE(Lz77Codec::compress(input, payload));
  return payload;
}

std::vector<uint8_t> decompressed(const std::vector<uint8_t>& payload) {
  const auto length = Lz77Codec::decodedLength(payload);
  if (!length) return {};
  std::vector<uint8_t> output(*length);
  output.resize(Lz77Codec::decompress(payload, output));
  return output;
}

std::string eighteen() { return "abcdefghijklmnopqr"; }

// Payloads worked out by hand from the encoder's rules; any other LZ77 encoder would decode them
// alike but would not produce exactly these bytes.
TEST(Lz77Compress, ProducesTheEncodersExactBytes) {
  struct Case {
    const char* what;
    std::string input;
    std::vector<uint8_t> payload;
  };
  const std::string x = eighteen();
  std::vector<uint8_t> repeated{0x10, 0x38, 0x00, 0x00, 0x00};
  for (char c : std::string("abcdefgh")) repeated.push_back(static_cast<uint8_t>(c));
  repeated.push_back(0x00);
  for (char c : std::string("ijklmnop")) repeated.push_back(static_cast<uint8_t>(c));
  repeated.insert(repeated.end(), {0x17, 'q', 'r', '1', 0xF0, 0x12, '2', 0xF0, 0x12});
  const Case cases[] = {
      // One literal: its flag bit is collected as 1 and written complemented, unused bits 1.
      {"one literal", "A", {0x10, 0x01, 0x00, 0x00, 0x7F, 'A'}},
      // A reference may overlap the bytes it produces: distance 2, length 4.
      {"overlapping reference", "ABABAB", {0x10, 0x06, 0x00, 0x00, 0x3F, 'A', 'B', 0x10, 0x01}},
      // The window starts as spaces, so leading spaces refer to before the start (distance 1).
      {"spaces before the start", "   ", {0x10, 0x03, 0x00, 0x00, 0xFF, 0x00, 0x00}},
      // The last "ABC" meets the older copy first in the tree walk; a copy of the same length
      // met later does not win, so the reference reaches 8 back, not 4.
      {"first node of a length wins",
       "ABCxABCyABC",
       {0x10, 0x0B, 0x00, 0x00, 0x0B, 'A', 'B', 'C', 'x', 0x00, 0x03, 'y', 0x00, 0x07}},
      // A full 18-byte match replaces the older node, so the third copy refers to the second
      // (19 back), not to the first.
      {"full match replaces the node", x + "1" + x + "2" + x, repeated},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(compressed(bytesOf(c.input)), c.payload) << c.what;
    EXPECT_EQ(decompressed(c.payload), bytesOf(c.input)) << c.what;
  }
}

std::vector<uint8_t> randomBytes(size_t count, uint32_t seed, int alphabet) {
  std::mt19937 generator(seed);
  std::uniform_int_distribution<int> pick(0, alphabet - 1);
  std::vector<uint8_t> bytes(count);
  for (auto& b : bytes) b = static_cast<uint8_t>(pick(generator));
  return bytes;
}

// The encoder's tokens are part of the format the cartridge reads: the fast match finder must
// choose what the classic binary tree chooses, also among matches of equal length.
TEST(Lz77Compress, GivesTheClassicEncodersBytes) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  for (const char* folder : {"cheats_lz77", "cheats_image"}) {
    const auto dir = std::filesystem::path(TOVRIK_SOURCE_DIR) / "tests" / "fuzz" / "corpus" / folder;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
      std::ifstream file(entry.path(), std::ios::binary);
      inputs.emplace_back(entry.path().filename().string(),
                          std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {}));
    }
  }
  ASSERT_GE(inputs.size(), 10u);
  // Random bodies over alphabets from two symbols (long matches, many of equal length) to all
  // 256, with and without repeated blocks and runs of spaces, of lengths around the window's.
  std::mt19937 random(20261216);
  for (const unsigned alphabet : {2u, 3u, 4u, 16u, 256u}) {
    for (const size_t length : {size_t{17}, size_t{19}, size_t{4095}, size_t{4097}, size_t{9000}, size_t{70000}}) {
      std::vector<uint8_t> bytes;
      while (bytes.size() < length) {
        const unsigned kind = random() % 4;
        if (kind == 0 && bytes.size() > 20) {
          // An earlier stretch again, sometimes with one byte changed.
          const size_t from = random() % bytes.size();
          const size_t count = std::min<size_t>(1 + random() % 40, bytes.size() - from);
          for (size_t k = 0; k < count; ++k) bytes.push_back(bytes[from + k]);
          if (random() % 2) bytes.back() = static_cast<uint8_t>(random() % alphabet);
        } else if (kind == 1) {
          bytes.insert(bytes.end(), 1 + random() % 30, ' ');
        } else {
          bytes.push_back(static_cast<uint8_t>('a' + random() % alphabet));
        }
      }
      bytes.resize(length);
      inputs.emplace_back("alphabet " + std::to_string(alphabet) + ", " + std::to_string(length) + " bytes", bytes);
    }
  }
  inputs.emplace_back("all zero", std::vector<uint8_t>(20000, 0));
  inputs.emplace_back("all spaces", std::vector<uint8_t>(20000, ' '));
  for (const auto& [what, input] : inputs) {
    testing::ClassicLzss classic;
    EXPECT_EQ(compressed(input), classic.compress(input)) << what;
  }
}

// Inputs that take the match finder down its rarer paths: every insert meeting a full match
// (runs, short periods), strings equal up to their last byte (deep trees, where byte 17
// decides), repeats at the window's distance and just inside or beyond it, and inputs that end
// before the look-ahead is full, whose strings reach into the window's initial zeros.
TEST(Lz77Compress, GivesTheClassicEncodersBytesWhereTheTreesAreStressed) {
  std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs;
  const auto add = [&](std::string what, std::vector<uint8_t> bytes) { inputs.emplace_back(std::move(what), std::move(bytes)); };
  for (size_t length = 0; length <= 40; ++length) {
    add("spaces, " + std::to_string(length) + " bytes", std::vector<uint8_t>(length, ' '));
    add("zeros, " + std::to_string(length) + " bytes", std::vector<uint8_t>(length, 0));
    add("noise, " + std::to_string(length) + " bytes", randomBytes(length, static_cast<uint32_t>(length), 256));
  }
  // Runs of one byte of lengths around the look-ahead and the window, between other bytes.
  for (const size_t run : {size_t{17}, size_t{18}, size_t{19}, size_t{36}, size_t{4095}, size_t{4096}, size_t{4097}}) {
    std::vector<uint8_t> bytes;
    for (const uint8_t b : {uint8_t{0}, uint8_t{' '}, uint8_t{0xFF}, uint8_t{'a'}, uint8_t{0}}) {
      bytes.insert(bytes.end(), run, b);
      bytes.push_back('x');
    }
    add("runs of " + std::to_string(run), bytes);
  }
  // Periodic data: every string after the first period repeats one already in the tree.
  for (const size_t period : {size_t{2}, size_t{3}, size_t{7}, size_t{17}, size_t{18}, size_t{19}, size_t{255},
                              size_t{4095}, size_t{4096}, size_t{4097}}) {
    const std::vector<uint8_t> unit = randomBytes(period, static_cast<uint32_t>(period), 256);
    std::vector<uint8_t> bytes;
    while (bytes.size() < 3 * 4096 + 100) bytes.insert(bytes.end(), unit.begin(), unit.end());
    add("period " + std::to_string(period), bytes);
  }
  // Records equal in 16 or 17 bytes after their first: long chains of nodes that differ late.
  for (const size_t same : {size_t{16}, size_t{17}}) {
    std::vector<uint8_t> bytes;
    std::mt19937 random(static_cast<uint32_t>(same));
    while (bytes.size() < 30000) {
      bytes.push_back('R');
      bytes.insert(bytes.end(), same, 'a');
      bytes.push_back(static_cast<uint8_t>(random() % 64));
      bytes.insert(bytes.end(), random() % 3, static_cast<uint8_t>(random() % 4));
    }
    add("records alike in " + std::to_string(same) + " bytes", bytes);
  }
  // A counter in big-endian bytes: neighbouring strings share long prefixes.
  std::vector<uint8_t> counter;
  for (uint32_t i = 0; counter.size() < 40000; ++i) {
    for (int shift = 24; shift >= 0; shift -= 8) counter.push_back(static_cast<uint8_t>(i >> shift));
  }
  add("big-endian counter", counter);
  for (const auto& [what, input] : inputs) {
    testing::ClassicLzss classic;
    const auto payload = compressed(input);
    EXPECT_EQ(payload, classic.compress(input)) << what;
    EXPECT_EQ(decompressed(payload), input) << what;
  }
}

TEST(Lz77Compress, RoundTripsAndRepeatsItself) {
  struct Case {
    const char* what;
    std::vector<uint8_t> input;
  };
  std::vector<uint8_t> text;
  for (int i = 0; text.size() < 300000; ++i) {
    const std::string line = "Game " + std::to_string(i % 977) + "      infinite lives 0200A0FF0012\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  const Case cases[] = {
      {"zeros across many windows", std::vector<uint8_t>(70000, 0)},
      {"spaces across many windows", std::vector<uint8_t>(70000, ' ')},
      {"noise", randomBytes(100000, 1, 256)},
      {"two-letter noise", randomBytes(100000, 2, 2)},
      {"text with repeats", text},
      {"exactly the look-ahead", bytesOf(eighteen())},
      {"one more than the window", randomBytes(4097, 3, 4)},
  };
  for (const Case& c : cases) {
    const auto payload = compressed(c.input);
    EXPECT_EQ(decompressed(payload), c.input) << c.what;
    EXPECT_EQ(compressed(c.input), payload) << c.what;
  }
}

TEST(Lz77Compress, CompressionsOnTwoThreadsDoNotDisturbEachOther) {
  const std::vector<uint8_t> first = randomBytes(200000, 4, 8);
  const std::vector<uint8_t> second = randomBytes(200000, 5, 3);
  const auto expectedFirst = compressed(first);
  const auto expectedSecond = compressed(second);
  std::vector<uint8_t> fromThread;
  std::thread worker([&] { Lz77Codec::compress(second, fromThread); });
  const auto here = compressed(first);
  worker.join();
  EXPECT_EQ(here, expectedFirst);
  EXPECT_EQ(fromThread, expectedSecond);
}

TEST(Lz77Compress, HeaderCarriesTheLengthIn24Bits) {
  const auto payload = compressed(std::vector<uint8_t>(0x012345, 7));
  ASSERT_GE(payload.size(), 4u);
  EXPECT_EQ(std::vector<uint8_t>(payload.begin(), payload.begin() + 4), (std::vector<uint8_t>{0x10, 0x45, 0x23, 0x01}));
}

TEST(Lz77Compress, RefusesInputLongerThanTheHeaderCanState) {
  std::vector<uint8_t> payload{1, 2, 3};
  EXPECT_FALSE(Lz77Codec::compress(std::vector<uint8_t>(Lz77Codec::kMaxInputBytes + 1), payload));
  EXPECT_TRUE(payload.empty());
}

TEST(Lz77Decompress, RefusesPayloadsWithoutAValidHeaderAndLeavesTheOutput) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
  };
  const Case cases[] = {
      {"empty", {}},
      {"shorter than the header", {0x10, 0x01, 0x00}},
      {"type 0x11", {0x11, 0x01, 0x00, 0x00, 0x7F, 'A'}},
      {"type 0x20", {0x20, 0x01, 0x00, 0x00, 0x7F, 'A'}},
      {"type nibble 0", {0x00, 0x01, 0x00, 0x00, 0x7F, 'A'}},
      {"announces no bytes", {0x10, 0x00, 0x00, 0x00, 0x7F, 'A'}},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(Lz77Codec::decodedLength(c.payload)) << c.what;
    std::vector<uint8_t> output(8, 0xAA);
    EXPECT_EQ(Lz77Codec::decompress(c.payload, output), 0u) << c.what;
    EXPECT_EQ(output, std::vector<uint8_t>(8, 0xAA)) << c.what;
  }
}

TEST(Lz77Decompress, StaysInsideItsBuffers) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    size_t capacity;
    std::vector<uint8_t> expected;  // the bytes written
  };
  const Case cases[] = {
      // Output smaller than announced: stops at the capacity, also inside a reference.
      {"capacity inside a reference", {0x10, 0x13, 0x00, 0x00, 0x7F, 'A', 0xF0, 0x00}, 5, {'A', 'A', 'A', 'A', 'A'}},
      {"reference of 18 with distance 1", {0x10, 0x13, 0x00, 0x00, 0x7F, 'A', 0xF0, 0x00}, 64,
       std::vector<uint8_t>(19, 'A')},
      // The payload ends: what was decoded stays, nothing more is written.
      {"payload ends before a literal", {0x10, 0x05, 0x00, 0x00, 0x07, 'A', 'B'}, 8, {'A', 'B'}},
      {"payload ends inside a reference", {0x10, 0x05, 0x00, 0x00, 0x7F, 'A', 0x10}, 8, {'A'}},
      {"payload ends before a flag byte", {0x10, 0x05, 0x00, 0x00}, 8, {}},
      // A reference 4096 back from the start reads the spaces that precede every output.
      {"reference before the start", {0x10, 0x04, 0x00, 0x00, 0xFF, 0x1F, 0xFF}, 8, {' ', ' ', ' ', ' '}},
      {"announced length is larger than the stream", {0x10, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0, 0x00}, 4,
       {' ', ' ', ' ', ' '}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> output(c.capacity + 4, 0xAA);
    const size_t written =
        Lz77Codec::decompress(c.payload, std::span<uint8_t>(output.data(), c.capacity));
    ASSERT_EQ(written, c.expected.size()) << c.what;
    EXPECT_EQ(std::vector<uint8_t>(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written)), c.expected)
        << c.what;
    for (size_t i = written; i < output.size(); ++i) EXPECT_EQ(output[i], 0xAA) << c.what << " at " << i;
  }
}

// Long streams take whole groups at a time; cut anywhere, they must still give exactly the
// prefix decoded so far and leave every byte after it as it was.
TEST(Lz77Decompress, CutStreamsGiveTheirPrefixAndNothingMore) {
  std::vector<uint8_t> input(600, ' ');  // references reaching before the start
  for (int i = 0; input.size() < 20000; ++i) {
    const std::string line = "Cheat " + std::to_string(i % 37) + " 0200A0FF00" + std::to_string(i % 9) + "\n";
    input.insert(input.end(), line.begin(), line.end());
    if (i % 50 == 0) input.insert(input.end(), 40, 'x');  // short-distance overlapping copies
  }
  const std::vector<uint8_t> payload = compressed(input);
  ASSERT_EQ(decompressed(payload), input);
  const auto check = [&](size_t payloadBytes, size_t capacity) -> size_t {
    std::vector<uint8_t> output(capacity + 32, 0xAA);
    const size_t written = Lz77Codec::decompress(std::span<const uint8_t>(payload.data(), payloadBytes),
                                                 std::span<uint8_t>(output.data(), capacity));
    EXPECT_LE(written, capacity);
    EXPECT_TRUE(std::equal(output.begin(), output.begin() + static_cast<std::ptrdiff_t>(written), input.begin()))
        << payloadBytes << " payload bytes, capacity " << capacity;
    EXPECT_TRUE(std::all_of(output.begin() + static_cast<std::ptrdiff_t>(written), output.end(),
                            [](uint8_t b) { return b == 0xAA; }))
        << payloadBytes << " payload bytes, capacity " << capacity;
    return written;
  };
  size_t previous = 0;
  for (size_t cut = payload.size() / 2; cut <= payload.size(); ++cut) {
    const size_t written = check(cut, input.size());
    EXPECT_GE(written, previous);
    previous = written;
  }
  EXPECT_EQ(previous, input.size());
  for (size_t capacity = input.size() - 300; capacity <= input.size(); ++capacity) {
    EXPECT_EQ(check(payload.size(), capacity), capacity);
  }
}

}  // namespace
}  // namespace tovrik::cheats
