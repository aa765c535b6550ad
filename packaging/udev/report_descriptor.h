#pragma once
// The usages a HID report descriptor gives its top-level collections, read as the kernel hands
// the descriptor out (sysfs: /sys/class/hidraw/hidrawN/device/report_descriptor). A hidraw node
// is the adapter when one of them is the adapter's usage.

#include <cstdint>
#include <span>
#include <vector>

namespace tovrik::udev {

struct CollectionUsage {
  uint16_t usagePage = 0;
  uint16_t usage = 0;
  bool operator==(const CollectionUsage&) const = default;
};

// Every top-level collection that names a usage, in order. A four-byte usage carries its own
// page; a shorter one takes the usage page in effect. An item cut off by the end of the
// descriptor ends the reading: the collections before it stand.
std::vector<CollectionUsage> topLevelCollections(std::span<const uint8_t> descriptor);

bool declaresUsage(std::span<const uint8_t> descriptor, CollectionUsage wanted);

}  // namespace tovrik::udev
