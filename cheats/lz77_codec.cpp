#include "cheats/lz77_codec.h"

#include <algorithm>
#include <array>

namespace tovrik::cheats {
namespace {

constexpr int kWindow = 4096;           // N
constexpr int kLookAhead = 18;          // F
constexpr int kThreshold = 2;           // matches of this length or shorter go out as literals
constexpr int kNil = kWindow;           // empty tree link
constexpr int kSpacesBefore = kWindow - kLookAhead;  // 4078 spaces fill the window at the start
constexpr uint8_t kSpace = 0x20;

// The LZSS match finder: one binary search tree per first byte over the strings that start at
// each window position, compared over the look-ahead length.
class Encoder {
 public:
  // The window is zero except for the leading spaces; the mirror behind it is filled as the
  // input passes through the first 17 positions. A fresh state for each input keeps the output
  // a function of the input alone.
  void reset() {
    window_.fill(0);
    std::fill(window_.begin(), window_.begin() + kSpacesBefore, kSpace);
    for (int i = kWindow + 1; i <= kWindow + 256; ++i) right_[i] = kNil;
    for (int i = 0; i < kWindow; ++i) parent_[i] = kNil;
    matchPosition_ = 0;
    matchLength_ = 0;
  }

  void encode(std::span<const uint8_t> input, std::vector<uint8_t>& out) {
    reset();
    size_t next = 0;  // next input byte to read
    int s = 0;
    int r = kSpacesBefore;
    int len = 0;
    while (len < kLookAhead && next < input.size()) window_[r + len++] = input[next++];
    if (len == 0) return;
    for (int i = 1; i <= kLookAhead; ++i) insertNode(r - i);
    insertNode(r);

    // One group: the flag byte's slot, then its items. Bits are set for literals while the
    // group is collected and the byte is complemented when it is written out.
    std::array<uint8_t, 1 + 8 * 2> group{};
    size_t groupLength = 1;
    uint8_t mask = 0x80;
    do {
      if (matchLength_ > len) matchLength_ = len;
      if (matchLength_ <= kThreshold) {
        matchLength_ = 1;
        group[0] |= mask;
        group[groupLength++] = window_[r];
      } else {
        const int distance = ((r - matchPosition_) & (kWindow - 1)) - 1;
        group[groupLength++] = static_cast<uint8_t>(((matchLength_ - (kThreshold + 1)) << 4) | (distance >> 8));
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
      const int consumed = matchLength_;
      int i = 0;
      for (; i < consumed && next < input.size(); ++i) {
        deleteNode(s);
        const uint8_t c = input[next++];
        window_[s] = c;
        if (s < kLookAhead - 1) window_[s + kWindow] = c;
        s = (s + 1) & (kWindow - 1);
        r = (r + 1) & (kWindow - 1);
        insertNode(r);
      }
      for (; i < consumed; ++i) {
        deleteNode(s);
        s = (s + 1) & (kWindow - 1);
        r = (r + 1) & (kWindow - 1);
        if (--len) insertNode(r);
      }
    } while (len > 0);
    if (groupLength > 1) {
      group[0] = static_cast<uint8_t>(~group[0]);
      out.insert(out.end(), group.begin(), group.begin() + static_cast<std::ptrdiff_t>(groupLength));
    }
  }

 private:
  // Inserts the string at r into the tree of its first byte. On the way down each node is
  // compared over the look-ahead; a node matching longer than the best so far becomes the best,
  // so among nodes of equal length the first one met wins. A node matching in full is replaced
  // by r, since r is the newer copy of the same string.
  void insertNode(int r) {
    int cmp = 1;
    const uint8_t* key = &window_[r];
    int p = kWindow + 1 + key[0];
    right_[r] = left_[r] = kNil;
    matchLength_ = 0;
    for (;;) {
      if (cmp >= 0) {
        if (right_[p] != kNil) {
          p = right_[p];
        } else {
          right_[p] = r;
          parent_[r] = p;
          return;
        }
      } else {
        if (left_[p] != kNil) {
          p = left_[p];
        } else {
          left_[p] = r;
          parent_[r] = p;
          return;
        }
      }
      int i = 1;
      for (; i < kLookAhead; ++i) {
        cmp = key[i] - window_[p + i];
        if (cmp != 0) break;
      }
      if (i > matchLength_) {
        matchPosition_ = p;
        matchLength_ = i;
        if (matchLength_ >= kLookAhead) break;
      }
    }
    parent_[r] = parent_[p];
    left_[r] = left_[p];
    right_[r] = right_[p];
    parent_[left_[p]] = r;
    parent_[right_[p]] = r;
    if (right_[parent_[p]] == p) {
      right_[parent_[p]] = r;
    } else {
      left_[parent_[p]] = r;
    }
    parent_[p] = kNil;
  }

  void deleteNode(int p) {
    if (parent_[p] == kNil) return;  // not in any tree
    int q;
    if (right_[p] == kNil) {
      q = left_[p];
    } else if (left_[p] == kNil) {
      q = right_[p];
    } else {
      q = left_[p];
      if (right_[q] != kNil) {
        do {
          q = right_[q];
        } while (right_[q] != kNil);
        right_[parent_[q]] = left_[q];
        parent_[left_[q]] = parent_[q];
        left_[q] = left_[p];
        parent_[left_[p]] = q;
      }
      right_[q] = right_[p];
      parent_[right_[p]] = q;
    }
    parent_[q] = parent_[p];
    if (right_[parent_[p]] == p) {
      right_[parent_[p]] = q;
    } else {
      left_[parent_[p]] = q;
    }
    parent_[p] = kNil;
  }

  // The window plus 17 bytes mirroring its start, so comparisons never wrap.
  std::array<uint8_t, kWindow + kLookAhead - 1> window_{};
  std::array<int, kWindow + 1> left_{};
  std::array<int, kWindow + 257> right_{};  // the last 256 entries are the roots of the trees
  std::array<int, kWindow + 1> parent_{};
  int matchPosition_ = 0;
  int matchLength_ = 0;
};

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
  // About 50 KiB of window and trees, kept per thread so that compressions on different threads
  // never share it and a call does not allocate it again.
  thread_local Encoder encoder;
  encoder.encode(input, payload);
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
  size_t in = kHeaderBytes;
  size_t written = 0;
  uint8_t flags = 0;
  int itemsLeft = 0;
  while (written < size) {
    if (itemsLeft == 0) {
      if (in >= payload.size()) break;
      flags = payload[in++];
      itemsLeft = 8;
    }
    const bool reference = (flags & 0x80) != 0;
    flags = static_cast<uint8_t>(flags << 1);
    --itemsLeft;
    if (!reference) {
      if (in >= payload.size()) break;
      output[written++] = payload[in++];
      continue;
    }
    if (payload.size() - in < 2) break;
    const uint8_t b0 = payload[in++];
    const uint8_t b1 = payload[in++];
    const size_t distance = ((static_cast<size_t>(b0) << 8 | b1) & 0xFFF) + 1;
    const size_t length = static_cast<size_t>(b0 >> 4) + 3;
    for (size_t k = 0; k < length && written < size; ++k, ++written) {
      output[written] = written >= distance ? output[written - distance] : kSpace;
    }
  }
  return written;
}

}  // namespace tovrik::cheats
