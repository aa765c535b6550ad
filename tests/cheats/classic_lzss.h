/*
 * compress slides a ring buffer over the input and keeps every string of the window in binary
 * trees, one tree per first byte. Each insertNode also returns the longest match met on its way
 * down, in matchPosition and matchLength. Before each new byte is stored, deleteNode removes the
 * oldest position, so the trees hold only strings that are still in the window.
 */
#pragma once
// The classic binary-tree LZSS encoder (window 4096, look-ahead 18, threshold 2, a window that
// starts as spaces), written plainly after the published algorithm and emitting this codec's
// token format: the reference that Lz77Codec::compress must match byte for byte, and the speed
// it is measured against.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace tovrik::cheats::testing {

class ClassicLzss {
 public:
  // The whole payload: the 4-byte header, then the groups.
  std::vector<uint8_t> compress(std::span<const uint8_t> input) {
    // The length is stored in three little-endian bytes, e.g. 0x012345 gives 45 23 01.
    std::vector<uint8_t> out{0x10, static_cast<uint8_t>(input.size()), static_cast<uint8_t>(input.size() >> 8),
                             static_cast<uint8_t>(input.size() >> 16)};
    initTree();
    size_t next = 0;
    int s = 0;
    int r = N - F;
    int len = 0;
    for (int i = 0; i < N - F; ++i) text[i] = ' ';
    // The zeros after the look-ahead are what strings compare against when the input ends before F
    // bytes.
    for (int i = N - F; i < N + F - 1; ++i) text[i] = 0;
    while (len < F && next < input.size()) text[r + len++] = input[next++];
    if (len == 0) return out;
    // The F all-space strings before r go in first, so leading input can refer to them.
    for (int i = 1; i <= F; ++i) insertNode(r - i);
    insertNode(r);
    std::array<uint8_t, 17> code{};
    int codeLength = 1;
    uint8_t mask = 0x80;
    do {
      if (matchLength > len) matchLength = len;
      // A match of two bytes or fewer is sent as a literal; its flag bit is 1 here and turns to 0
      // when the flag byte is complemented.
      if (matchLength <= THRESHOLD) {
        matchLength = 1;
        code[0] |= mask;
        code[codeLength++] = text[r];
      } else {
        // E.g. "ABABAB" at its second "AB" matches 2 back: distance 1, length 4, bytes 0x10 0x01.
        const int distance = ((r - matchPosition) & (N - 1)) - 1;
        code[codeLength++] = static_cast<uint8_t>(((matchLength - (THRESHOLD + 1)) << 4) | (distance >> 8));
        code[codeLength++] = static_cast<uint8_t>(distance);
      }
      if ((mask >>= 1) == 0) {
        code[0] = static_cast<uint8_t>(~code[0]);
        out.insert(out.end(), code.begin(), code.begin() + codeLength);
        code[0] = 0;
        codeLength = 1;
        mask = 0x80;
      }
      const int last = matchLength;
      int i = 0;
      for (; i < last && next < input.size(); ++i) {
        deleteNode(s);
        const uint8_t c = input[next++];
        text[s] = c;
        // Copies the first F−1 slots past N, so a compare near the end of the ring reads on
        // without wrapping.
        if (s < F - 1) text[s + N] = c;
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        insertNode(r);
      }
      // After the input ends, the window keeps sliding, and len shrinks until the last token is
      // written.
      while (i++ < last) {
        deleteNode(s);
        s = (s + 1) & (N - 1);
        r = (r + 1) & (N - 1);
        if (--len) insertNode(r);
      }
    } while (len > 0);
    // Unused flag bits are 0 here and 1 once complemented.
    if (codeLength > 1) {
      code[0] = static_cast<uint8_t>(~code[0]);
      out.insert(out.end(), code.begin(), code.begin() + codeLength);
    }
    return out;
  }

 private:
  static constexpr int N = 4096, F = 18, THRESHOLD = 2, NIL = N;

  void initTree() {
    // rson[N+1..N+256] are the roots, one per first byte; a dad of NIL marks a position as outside
    // the trees.
    for (int i = N + 1; i <= N + 256; ++i) rson[i] = NIL;
    for (int i = 0; i < N; ++i) dad[i] = NIL;
  }

  void insertNode(int r) {
    int cmp = 1;
    const uint8_t* key = &text[r];
    int p = N + 1 + key[0];
    rson[r] = lson[r] = NIL;
    matchLength = 0;
    for (;;) {
      if (cmp >= 0) {
        if (rson[p] != NIL) {
          p = rson[p];
        } else {
          rson[p] = r;
          dad[r] = p;
          return;
        }
      } else {
        if (lson[p] != NIL) {
          p = lson[p];
        } else {
          lson[p] = r;
          dad[r] = p;
          return;
        }
      }
      int i = 1;
      for (; i < F; ++i) {
        if ((cmp = key[i] - text[p + i]) != 0) break;
      }
      // Only a strictly longer match moves matchPosition, so the first node met at a given length
      // wins.
      if (i > matchLength) {
        matchPosition = p;
        if ((matchLength = i) >= F) break;
      }
    }
    // On a full match, r takes p's place and children, and p leaves the tree, so later matches
    // point to the newer copy.
    dad[r] = dad[p];
    lson[r] = lson[p];
    rson[r] = rson[p];
    dad[lson[p]] = r;
    dad[rson[p]] = r;
    if (rson[dad[p]] == p) {
      rson[dad[p]] = r;
    } else {
      lson[dad[p]] = r;
    }
    dad[p] = NIL;
  }

  void deleteNode(int p) {
    int q;
    if (dad[p] == NIL) return;
    if (rson[p] == NIL) {
      q = lson[p];
    } else if (lson[p] == NIL) {
      q = rson[p];
    } else {
      // With two children, p is replaced by the rightmost node of its left subtree.
      q = lson[p];
      if (rson[q] != NIL) {
        do {
          q = rson[q];
        } while (rson[q] != NIL);
        rson[dad[q]] = lson[q];
        dad[lson[q]] = dad[q];
        lson[q] = lson[p];
        dad[lson[p]] = q;
      }
      rson[q] = rson[p];
      dad[rson[p]] = q;
    }
    dad[q] = dad[p];
    if (rson[dad[p]] == p) {
      rson[dad[p]] = q;
    } else {
      lson[dad[p]] = q;
    }
    dad[p] = NIL;
  }

  std::array<uint8_t, N + F - 1> text{};
  std::array<int, N + 1> lson{};
  std::array<int, N + 257> rson{};
  std::array<int, N + 1> dad{};
  int matchPosition = 0;
  int matchLength = 0;
};

}  // namespace tovrik::cheats::testing
