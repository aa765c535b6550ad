#include "cheats/lz77_codec.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

namespace tovrik::cheats {
namespace {

constexpr int kWindow = 4096;           // N
constexpr int kLookAhead = 18;          // F
constexpr int kThreshold = 2;           // matches of this length or shorter go out as literals
constexpr uint16_t kNil = kWindow;      // empty tree link
constexpr int kSpacesBefore = kWindow - kLookAhead;  // 4078 spaces fill the window at the start
constexpr uint8_t kSpace = 0x20;

// The LZSS match finder: one binary search tree per first byte over the strings that start at
// each window position, compared over the look-ahead length. A node's two links sit side by side
// (left, then right) and are 16-bit, so that the window and the trees (about 30 KiB) stay in the
// first-level cache and a step down picks its link without a branch.
struct Trees {
  // The window plus 17 bytes mirroring its start, so comparisons never wrap.
  std::array<uint8_t, kWindow + kLookAhead - 1> window;
  // Links of the nodes 0..kWindow-1, of the sink kNil, and of the 256 roots (right link only).
  std::array<uint16_t, 2 * (kWindow + 257)> links;
  std::array<uint16_t, kWindow + 1> parent;
};

constexpr int kLeft = 0;
constexpr int kRight = 1;

// Eight bytes read so that comparing them as numbers orders them as strings.
uint64_t load64(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::little) value = __builtin_bswap64(value);
  return value;
}

// Inserts the string at r into the tree of its first byte and returns the longest match met on
// the way down. Each node is compared over the look-ahead (bytes 1 to 17; byte 0 is the tree's);
// a node matching longer than the best so far becomes the best, so among nodes of equal length
// the first one met wins. A node matching in full is replaced by r, since r is the newer copy of
// the same string.
void insertNode(Trees& t, int r, int& matchLength, int& matchPosition) {
  uint16_t* const links = t.links.data();
  uint16_t* const parent = t.parent.data();
  const uint8_t* const window = t.window.data();
  const uint8_t* const key = window + r;
  const uint64_t key1 = load64(key + 1);
  const uint64_t key9 = load64(key + 9);
  links[2 * r + kLeft] = links[2 * r + kRight] = kNil;
  int p = kWindow + 1 + key[0];
  int side = kRight;
  int length = 0;
  int position = matchPosition;
  // Both links of a node are read as soon as the node is known, alongside its string, so that
  // the step down waits for the comparison only, not for a load after it.
  uint16_t leftOfP = kNil;
  uint16_t rightOfP = links[2 * p + kRight];
  for (;;) {
    const uint16_t next = side == kRight ? rightOfP : leftOfP;
    if (next == kNil) {
      links[2 * p + side] = static_cast<uint16_t>(r);
      parent[r] = static_cast<uint16_t>(p);
      matchLength = length;
      matchPosition = position;
      return;
    }
    p = next;
    leftOfP = links[2 * p + kLeft];
    rightOfP = links[2 * p + kRight];
    const uint8_t* const node = window + p;
    // Both words are read and the one holding the first difference is chosen without a branch,
    // and so is the side: both are as good as random.
    const uint64_t node1 = load64(node + 1);
    const uint64_t node9 = load64(node + 9);
    const bool inFirst = node1 != key1;
    const uint64_t keyWord = inFirst ? key1 : key9;
    const uint64_t nodeWord = inFirst ? node1 : node9;
    int matched;
    if (keyWord != nodeWord) {
      matched = (inFirst ? 1 : 9) + std::countl_zero(keyWord ^ nodeWord) / 8;
      side = static_cast<int>(keyWord > nodeWord);
    } else {
      matched = key[17] == node[17] ? kLookAhead : 17;
      side = static_cast<int>(key[17] > node[17]);
    }
    const bool longer = matched > length;
    position = longer ? p : position;
    length = longer ? matched : length;
    if (length >= kLookAhead) break;
  }
  matchLength = length;
  matchPosition = position;
  const auto newer = static_cast<uint16_t>(r);
  parent[r] = parent[p];
  links[2 * r + kLeft] = links[2 * p + kLeft];
  links[2 * r + kRight] = links[2 * p + kRight];
  parent[links[2 * p + kLeft]] = newer;
  parent[links[2 * p + kRight]] = newer;
  const int above = parent[p];
  links[2 * above + (links[2 * above + kRight] == p ? kRight : kLeft)] = newer;
  parent[p] = kNil;
}

void deleteNode(Trees& t, int p) {
  uint16_t* const links = t.links.data();
  uint16_t* const parent = t.parent.data();
  const auto left = [&](int n) -> uint16_t& { return links[2 * n + kLeft]; };
  const auto right = [&](int n) -> uint16_t& { return links[2 * n + kRight]; };
  if (parent[p] == kNil) return;  // not in any tree
  uint16_t q;
  if (right(p) == kNil) {
    q = left(p);
  } else if (left(p) == kNil) {
    q = right(p);
  } else {
    q = left(p);
    if (right(q) != kNil) {
      do {
        q = right(q);
      } while (right(q) != kNil);
      right(parent[q]) = left(q);
      parent[left(q)] = parent[q];
      left(q) = left(p);
      parent[left(p)] = q;
    }
    right(q) = right(p);
    parent[right(p)] = q;
  }
  parent[q] = parent[p];
  if (right(parent[p]) == p) {
    right(parent[p]) = q;
  } else {
    left(parent[p]) = q;
  }
  parent[p] = kNil;
}

// The window is zero except for the leading spaces; the mirror behind it is filled as the input
// passes through the first 17 positions. A fresh state for each input keeps the output a
// function of the input alone.
void encode(Trees& t, std::span<const uint8_t> input, std::vector<uint8_t>& out) {
  t.window.fill(0);
  std::fill(t.window.begin(), t.window.begin() + kSpacesBefore, kSpace);
  t.links.fill(kNil);
  t.parent.fill(kNil);
  uint8_t* const window = t.window.data();
  const uint8_t* const in = input.data();
  const size_t inputSize = input.size();
  size_t next = 0;  // next input byte to read
  int s = 0;
  int r = kSpacesBefore;
  int len = 0;
  while (len < kLookAhead && next < inputSize) window[r + len++] = in[next++];
  if (len == 0) return;
  int matchLength = 0;
  int matchPosition = 0;
  for (int i = 1; i <= kLookAhead; ++i) insertNode(t, r - i, matchLength, matchPosition);
  insertNode(t, r, matchLength, matchPosition);

  // One group: the flag byte's slot, then its items. Bits are set for literals while the group
  // is collected and the byte is complemented when it is written out.
  std::array<uint8_t, 1 + 8 * 2> group{};
  size_t groupLength = 1;
  uint8_t mask = 0x80;
  do {
    if (matchLength > len) matchLength = len;
    if (matchLength <= kThreshold) {
      matchLength = 1;
      group[0] |= mask;
      group[groupLength++] = window[r];
    } else {
      const int distance = ((r - matchPosition) & (kWindow - 1)) - 1;
      group[groupLength++] = static_cast<uint8_t>(((matchLength - (kThreshold + 1)) << 4) | (distance >> 8));
      group[groupLength++] = static_cast<uint8_t>(distance & 0xFF);
    }
    mask >>= 1;
    if (mask == 0) {
      group[0] = static_cast<uint8_t>(~group[0]);
      out.insert(out.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(groupLength));
      group[0] = 0;
      groupLength = 1;
      mask = 0x80;
    }
    const int consumed = matchLength;
    int i = 0;
    for (; i < consumed && next < inputSize; ++i) {
      deleteNode(t, s);
      const uint8_t c = in[next++];
      window[s] = c;
      if (s < kLookAhead - 1) window[s + kWindow] = c;
      s = (s + 1) & (kWindow - 1);
      r = (r + 1) & (kWindow - 1);
      insertNode(t, r, matchLength, matchPosition);
    }
    for (; i < consumed; ++i) {
      deleteNode(t, s);
      s = (s + 1) & (kWindow - 1);
      r = (r + 1) & (kWindow - 1);
      if (--len) insertNode(t, r, matchLength, matchPosition);
    }
  } while (len > 0);
  if (groupLength > 1) {
    group[0] = static_cast<uint8_t>(~group[0]);
    out.insert(out.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(groupLength));
  }
}

uint32_t readWord(std::span<const uint8_t> bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

}  // namespace

bool Lz77Codec::compress(std::span<const uint8_t> input, std::vector<uint8_t>& payload) {
  payload.clear();
  if (input.size() > kMaxInputBytes) return false;
  const auto size = static_cast<uint32_t>(input.size());
  payload.reserve(kHeaderBytes + input.size() + input.size() / 8 + 2);
  payload.push_back(0x10);
  payload.push_back(static_cast<uint8_t>(size));
  payload.push_back(static_cast<uint8_t>(size >> 8));
  payload.push_back(static_cast<uint8_t>(size >> 16));
  // The window and trees live on the stack (about 30 KiB): each call has its own, and the match
  // finder reaches them without a thread-local lookup.
  Trees trees;
  encode(trees, input, payload);
  return true;
}

std::optional<size_t> Lz77Codec::decodedLength(std::span<const uint8_t> payload) {
  if (payload.size() < kHeaderBytes) return std::nullopt;
  const uint32_t word = readWord(payload);
  if ((word & 0xFF) != 0x10 || word < 0x100) return std::nullopt;
  return word >> 8;
}

size_t Lz77Codec::decompress(std::span<const uint8_t> payload, std::span<uint8_t> output) {
  const auto declared = decodedLength(payload);
  if (!declared) return 0;
  const size_t size = std::min(*declared, output.size());
  const uint8_t* in = payload.data() + kHeaderBytes;
  const uint8_t* const inEnd = payload.data() + payload.size();
  uint8_t* const outStart = output.data();
  uint8_t* out = outStart;
  uint8_t* const outEnd = outStart + size;

  // Whole groups while a group's most output (eight references of the longest length) fits and
  // the payload holds this group and two more whole: no item needs a bounds check, and a
  // reference far enough back copies its longest length at once. The up to 15 bytes it writes
  // past its own length are written again before decoding ends, by the items after it (the two
  // whole groups behind give at least 16 more bytes, or the output ends before them).
  constexpr ptrdiff_t kGroupInput = 1 + 8 * 2;
  constexpr ptrdiff_t kLongest = 15 + 3;
  constexpr ptrdiff_t kGroupOutput = 8 * kLongest;
  while (inEnd - in >= 3 * kGroupInput && outEnd - out >= kGroupOutput) {
    unsigned flags = *in++;
    for (int item = 0; item < 8; ++item, flags <<= 1) {
      if ((flags & 0x80) == 0) {
        *out++ = *in++;
        continue;
      }
      const unsigned b0 = in[0];
      const unsigned b1 = in[1];
      in += 2;
      const ptrdiff_t distance = static_cast<ptrdiff_t>(((b0 & 0x0F) << 8 | b1) + 1);
      const ptrdiff_t length = static_cast<ptrdiff_t>(b0 >> 4) + 3;
      if (distance >= kLongest && out - outStart >= distance) {
        std::memcpy(out, out - distance, kLongest);
      } else {
        for (ptrdiff_t k = 0; k < length; ++k) {
          out[k] = out + k - outStart >= distance ? out[k - distance] : kSpace;
        }
      }
      out += length;
    }
  }

  // The rest one item at a time, stopping wherever the payload or the output ends.
  size_t written = static_cast<size_t>(out - outStart);
  size_t at = static_cast<size_t>(in - payload.data());
  uint8_t flags = 0;
  int itemsLeft = 0;
  while (written < size) {
    if (itemsLeft == 0) {
      if (at >= payload.size()) break;
      flags = payload[at++];
      itemsLeft = 8;
    }
    const bool reference = (flags & 0x80) != 0;
    flags = static_cast<uint8_t>(flags << 1);
    --itemsLeft;
    if (!reference) {
      if (at >= payload.size()) break;
      output[written++] = payload[at++];
      continue;
    }
    if (payload.size() - at < 2) break;
    const uint8_t b0 = payload[at++];
    const uint8_t b1 = payload[at++];
    const size_t distance = ((static_cast<size_t>(b0) << 8 | b1) & 0xFFF) + 1;
    const size_t length = static_cast<size_t>(b0 >> 4) + 3;
    for (size_t k = 0; k < length && written < size; ++k, ++written) {
      output[written] = written >= distance ? output[written - distance] : kSpace;
    }
  }
  return written;
}

}  // namespace tovrik::cheats
