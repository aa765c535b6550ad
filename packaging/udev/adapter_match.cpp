// tovrik-adapter-match DEVICE: the test udev runs for each hidraw node (the rule passes %S%p, the
// node's sysfs folder). It reads DEVICE/device/report_descriptor and exits 0 only when a
// top-level collection has the cable adapter's usage (page 0xFF45, usage 0x6400); 1 when not or
// when the descriptor cannot be read; 2 on a usage error. It prints nothing: udev would take
// the output for the result.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "link/adapter_identity.h"
#include "packaging/udev/report_descriptor.h"

namespace {

constexpr int kExitMatch = 0;
constexpr int kExitNoMatch = 1;
constexpr int kExitUsage = 2;
// The kernel hands out at most 4096 bytes (HID_MAX_DESCRIPTOR_SIZE); more is not a descriptor.
constexpr std::streamsize kMostDescriptorBytes = 4096;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return kExitUsage;
  std::ifstream in(std::filesystem::path(argv[1]) / "device" / "report_descriptor", std::ios::binary);
  if (!in) return kExitNoMatch;
  std::vector<uint8_t> descriptor(static_cast<size_t>(kMostDescriptorBytes) + 1);
  in.read(reinterpret_cast<char*>(descriptor.data()), kMostDescriptorBytes + 1);
  const std::streamsize got = in.gcount();
  if (got <= 0 || got > kMostDescriptorBytes) return kExitNoMatch;
  descriptor.resize(static_cast<size_t>(got));
  const tovrik::udev::CollectionUsage adapter{tovrik::link::kAdapterUsagePage, tovrik::link::kAdapterUsage};
  return tovrik::udev::declaresUsage(descriptor, adapter) ? kExitMatch : kExitNoMatch;
}
