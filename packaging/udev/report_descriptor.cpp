#include "packaging/udev/report_descriptor.h"

#include <algorithm>

namespace tovrik::udev {
namespace {

// A short item (HID 1.11, 6.2.2.2) is one prefix byte and 0, 1, 2 or 4 data bytes, little-endian:
//   prefix bits 0-1  size code (0, 1, 2, 3 -> 0, 1, 2, 4 bytes)
//   prefix bits 2-3  type: 0 main, 1 global, 2 local
//   prefix bits 4-7  tag
// A long item (6.2.2.3) is 0xFE, a data length byte, a tag byte and that many data bytes.
constexpr uint8_t kLongItemPrefix = 0xFE;
constexpr size_t kShortItemDataBytes[] = {0, 1, 2, 4};

constexpr uint8_t kTypeMain = 0;
constexpr uint8_t kTypeGlobal = 1;
constexpr uint8_t kTypeLocal = 2;

constexpr uint8_t kMainCollection = 0xA;
constexpr uint8_t kMainEndCollection = 0xC;
constexpr uint8_t kGlobalUsagePage = 0x0;
constexpr uint8_t kGlobalPush = 0xA;
constexpr uint8_t kGlobalPop = 0xB;
constexpr uint8_t kLocalUsage = 0x0;

struct Usage {
  bool present = false;
  uint32_t value = 0;
  bool extended = false;  // four data bytes: the page in the high half
};

}  // namespace

std::vector<CollectionUsage> topLevelCollections(std::span<const uint8_t> descriptor) {
  std::vector<CollectionUsage> found;
  uint32_t usagePage = 0;
  std::vector<uint32_t> pushedPages;
  Usage usage;  // the first usage since the last main item
  size_t depth = 0;
  size_t at = 0;
  while (at < descriptor.size()) {
    const uint8_t prefix = descriptor[at++];
    const size_t left = descriptor.size() - at;
    if (prefix == kLongItemPrefix) {
      if (left < 2 || left - 2 < descriptor[at]) break;
      at += 2 + descriptor[at];
      continue;
    }
    const size_t size = kShortItemDataBytes[prefix & 0x3];
    if (left < size) break;
    uint32_t data = 0;
    for (size_t i = 0; i < size; ++i) data |= uint32_t{descriptor[at + i]} << (8 * i);
    at += size;
    const uint8_t type = (prefix >> 2) & 0x3;
    const uint8_t tag = prefix >> 4;
    if (type == kTypeGlobal) {
      if (tag == kGlobalUsagePage) {
        usagePage = data;
      } else if (tag == kGlobalPush) {
        pushedPages.push_back(usagePage);
      } else if (tag == kGlobalPop && !pushedPages.empty()) {
        usagePage = pushedPages.back();
        pushedPages.pop_back();
      }
    } else if (type == kTypeLocal) {
      if (tag == kLocalUsage && !usage.present) usage = Usage{true, data, size == 4};
    } else if (type == kTypeMain) {
      if (tag == kMainCollection) {
        if (depth == 0 && usage.present) {
          const uint32_t page = usage.extended ? usage.value >> 16 : usagePage;
          found.push_back({static_cast<uint16_t>(page), static_cast<uint16_t>(usage.value & 0xFFFF)});
        }
        ++depth;
      } else if (tag == kMainEndCollection && depth > 0) {
        --depth;
      }
      usage = Usage{};  // local items hold until the next main item only
    }
  }
  return found;
}

bool declaresUsage(std::span<const uint8_t> descriptor, CollectionUsage wanted) {
  const std::vector<CollectionUsage> collections = topLevelCollections(descriptor);
  return std::find(collections.begin(), collections.end(), wanted) != collections.end();
}

}  // namespace tovrik::udev
