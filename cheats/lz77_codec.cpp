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
constexpr uint16_t kNotInTree = 0xFFFF;  // slot of a node that is in no tree
constexpr int kSpacesBefore = kWindow - kLookAhead;  // 4078 spaces fill the window at the start
constexpr uint8_t kSpace = 0x20;

// The LZSS match finder: one binary search tree per first byte over the strings that start at
// each window position, compared over the look-ahead length.
//
// The window is kept back to front: node n stands for a window position, and its string reads
// from window[n + 17] down to window[n], so that eight of its bytes loaded as a little-endian
// word order as the string does and a step down needs no byte swap. The stream therefore moves
// to lower nodes, and a byte written to window[i + kWindow] is written to window[i] too (i < 17),
// so that strings never wrap.
//
// A node's two links sit side by side (left, then right) and are 16-bit, so that the window and
// the trees (about 30 KiB) stay in the first-level cache and a step down picks its link without
// a branch. Instead of its parent, each node keeps its slot: the index in `links` of the link
// that points to it, so unlinking it is one store.
struct Trees {
  std::array<uint8_t, kWindow + kLookAhead - 1> window;
  // Links of the nodes 0..kWindow-1, of the sink kNil, and of the 256 roots (right link only).
  std::array<uint16_t, 2 * (kWindow + 257)> links;
  // Slots of the nodes 0..kWindow-1 and of the sink kNil, written when an empty link is moved.
  std::array<uint16_t, kWindow + 1> slot;
};

constexpr int kLeft = 0;
constexpr int kRight = 1;

__extension__ typedef unsigned __int128 Word128;

// Eight bytes of the back-to-front window as a number that orders as the string they hold.
uint64_t load64(const uint8_t* bytes) {
  uint64_t value;
  std::memcpy(&value, bytes, sizeof value);
  if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap64(value);
  return value;
}

// Puts node r where node p is in its tree and takes p out: r is the newer copy of p's string.
void replaceNode(Trees& t, unsigned p, unsigned r) {
  uint16_t* const links = t.links.data();
  uint16_t* const slot = t.slot.data();
  const uint16_t at = slot[p];
  const uint16_t left = links[2 * p + kLeft];
  const uint16_t right = links[2 * p + kRight];
  links[at] = static_cast<uint16_t>(r);
  slot[r] = at;
  links[2 * r + kLeft] = left;
  links[2 * r + kRight] = right;
  slot[left] = static_cast<uint16_t>(2 * r + kLeft);
  slot[right] = static_cast<uint16_t>(2 * r + kRight);
  slot[p] = kNotInTree;
}

// Inserts the string of node r into the tree of its first byte. With kFindMatch it also returns
// the longest match met on the way down: each node is compared over the look-ahead (bytes 1 to
// 17; byte 0 is the tree's), and a node matching longer than the best so far becomes the best,
// so among nodes of equal length the first one met wins. Without it the walk only places the
// node, as for the strings inside a reference, whose matches are never used. A node matching
// in full is replaced by r, since r is the newer copy of the same string.
template <bool kFindMatch>
[[gnu::always_inline]] inline void insertNode(Trees& t, unsigned r, int& matchLength, int& matchPosition) {
  uint16_t* const links = t.links.data();
  uint16_t* const slot = t.slot.data();
  const uint8_t* const window = t.window.data();
  const uint8_t* const key = window + r;
  const uint64_t key1 = load64(key + 9);  // bytes 1 to 8
  const uint64_t key9 = load64(key + 1);  // bytes 9 to 16
  const Word128 key16 = static_cast<Word128>(key1) << 64 | key9;
  links[2 * r + kLeft] = links[2 * r + kRight] = kNil;
  // Nodes are held as size_t, so that they index the arrays without a widening step.
  size_t p = kWindow + 1 + key[17];
  size_t side = kRight;
  int length = 0;
  int position = matchPosition;
  size_t next = links[2 * p + kRight];
  while (next != kNil) {
    p = next;
    // Both links are read alongside the node's string, and the 16 bytes are compared as one
    // number (a compare and a subtract with borrow), so that the step down waits for the
    // comparison only and takes no branch on data that is as good as random.
    const size_t leftOfP = links[2 * p + kLeft];
    const size_t rightOfP = links[2 * p + kRight];
    const uint8_t* const node = window + p;
    const uint64_t node1 = load64(node + 9);
    const uint64_t node9 = load64(node + 1);
    const bool greater = (static_cast<Word128>(node1) << 64 | node9) < key16;
    next = greater ? rightOfP : leftOfP;
    side = greater;
    if (__builtin_expect(((node1 ^ key1) | (node9 ^ key9)) == 0, 0)) {
      // Bytes 1 to 16 are equal: byte 17 decides.
      if (key[0] == node[0]) {
        if constexpr (kFindMatch) {
          matchLength = kLookAhead;
          matchPosition = static_cast<int>(p);
        }
        replaceNode(t, static_cast<unsigned>(p), r);
        return;
      }
      side = key[0] > node[0];
      next = side ? rightOfP : leftOfP;
      if constexpr (kFindMatch) {
        if (length < kLookAhead - 1) {
          length = kLookAhead - 1;
          position = static_cast<int>(p);
        }
      }
      continue;
    }
    if constexpr (kFindMatch) {
      const bool firstEqual = node1 == key1;
      const uint64_t difference = firstEqual ? key9 ^ node9 : key1 ^ node1;
      const int matched = (firstEqual ? 9 : 1) + std::countl_zero(difference) / 8;
      const bool longer = matched > length;
      position = longer ? static_cast<int>(p) : position;
      length = longer ? matched : length;
    }
  }
  const size_t at = 2 * p + side;
  links[at] = static_cast<uint16_t>(r);
  slot[r] = static_cast<uint16_t>(at);
  if constexpr (kFindMatch) {
    matchLength = length;
    matchPosition = position;
  }
}

// Takes node p out of its tree; a node with two children gives its place to the rightmost node
// of its left subtree.
[[gnu::always_inline]] inline void deleteNode(Trees& t, size_t p) {
  uint16_t* const links = t.links.data();
  uint16_t* const slot = t.slot.data();
  const size_t at = slot[p];
  if (at == kNotInTree) return;
  const size_t left = links[2 * p + kLeft];
  const size_t right = links[2 * p + kRight];
  // A node with at most one child gives its place to that child (or to nothing), chosen without
  // a branch: one unpredictable branch per deletion instead of two.
  size_t q = right == kNil ? left : right;
  if (left != kNil && right != kNil) {
    q = left;
    if (links[2 * q + kRight] != kNil) {
      do {
        q = links[2 * q + kRight];
      } while (links[2 * q + kRight] != kNil);
      const size_t qAt = slot[q];
      const size_t qLeft = links[2 * q + kLeft];
      links[qAt] = static_cast<uint16_t>(qLeft);
      slot[qLeft] = static_cast<uint16_t>(qAt);
      links[2 * q + kLeft] = static_cast<uint16_t>(left);
      slot[left] = static_cast<uint16_t>(2 * q + kLeft);
    }
    links[2 * q + kRight] = static_cast<uint16_t>(right);
    slot[right] = static_cast<uint16_t>(2 * q + kRight);
  }
  links[at] = static_cast<uint16_t>(q);
  slot[q] = static_cast<uint16_t>(at);
  slot[p] = kNotInTree;
}

// The window's first string position is node kWindow - 1 and the look-ahead starts at node 17;
// the 4078 positions before it hold spaces, the rest zeros, and the copy at the low end is
// written as the input passes. A fresh state for each input keeps the output a function of the
// input alone. The groups are written straight into `out`, which is sized for the worst case
// (all literals) and cut to the bytes written.
void encode(Trees& t, std::span<const uint8_t> input, std::vector<uint8_t>& out) {
  constexpr int kCopied = kLookAhead - 1;  // bytes of a string past its first
  t.window.fill(0);
  std::fill(t.window.end() - kSpacesBefore, t.window.end(), kSpace);
  t.links.fill(kNil);
  t.slot.fill(kNotInTree);
  uint8_t* const window = t.window.data();
  const uint8_t* const in = input.data();
  const size_t inputSize = input.size();
  size_t next = 0;  // next input byte to read
  unsigned s = kWindow - 1;  // the oldest node, deleted before its byte is replaced
  unsigned r = kCopied;      // the node at the start of the look-ahead
  int len = 0;
  while (len < kLookAhead && next < inputSize) window[r + kCopied - len++] = in[next++];
  if (len == 0) return;
  int matchLength = 0;
  int matchPosition = 0;
  for (unsigned i = 1; i <= kLookAhead; ++i) insertNode<false>(t, r + i, matchLength, matchPosition);
  insertNode<true>(t, r, matchLength, matchPosition);

  const size_t start = out.size();
  out.resize(start + inputSize + inputSize / 8 + 1);
  uint8_t* const begin = out.data();
  uint8_t* o = begin + start;
  // The group's flag byte: bits are set for literals while the group is collected and the byte
  // is complemented when the group is complete.
  uint8_t* flags = o++;
  unsigned literals = 0;
  unsigned mask = 0x80;
  do {
    if (matchLength > len) matchLength = len;
    if (matchLength <= kThreshold) {
      matchLength = 1;
      literals |= mask;
      *o++ = window[r + kCopied];
    } else {
      const unsigned distance = ((static_cast<unsigned>(matchPosition) - r) & (kWindow - 1)) - 1;
      o[0] = static_cast<uint8_t>(((matchLength - (kThreshold + 1)) << 4) | (distance >> 8));
      o[1] = static_cast<uint8_t>(distance & 0xFF);
      o += 2;
    }
    mask >>= 1;
    if (mask == 0) {
      *flags = static_cast<uint8_t>(~literals);
      flags = o++;
      literals = 0;
      mask = 0x80;
    }
    const int consumed = matchLength;
    int i = 0;
    for (; i < consumed && next < inputSize; ++i) {
      deleteNode(t, s);
      const uint8_t c = in[next++];
      window[s + kCopied] = c;
      if (s >= kWindow - kCopied) window[s + kCopied - kWindow] = c;
      s = (s - 1) & (kWindow - 1);
      r = (r - 1) & (kWindow - 1);
      if (i + 1 < consumed) {
        insertNode<false>(t, r, matchLength, matchPosition);
      } else {
        insertNode<true>(t, r, matchLength, matchPosition);
      }
    }
    for (; i < consumed; ++i) {
      deleteNode(t, s);
      s = (s - 1) & (kWindow - 1);
      r = (r - 1) & (kWindow - 1);
      if (--len) insertNode<true>(t, r, matchLength, matchPosition);
    }
  } while (len > 0);
  if (mask != 0x80) {
    *flags = static_cast<uint8_t>(~literals);
  } else {
    o = flags;  // no item after the last complete group
  }
  out.resize(static_cast<size_t>(o - begin));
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
