// The adapter matcher udev runs: which top-level collections a report descriptor declares, and
// the program's answer for a hidraw node's sysfs folder.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "packaging/udev/report_descriptor.h"

// Passed to posix_spawn, so the matcher runs with this process's environment.
extern char** environ;

namespace tovrik::udev {
namespace {

using Bytes = std::vector<uint8_t>;

// Usage page and usage of the adapter's top-level collection, the pair that kAdapterDescriptor
// declares.
constexpr CollectionUsage kAdapter{0xFF45, 0x6400};

// The cable adapter: one vendor-defined collection with 64-byte input, output and feature reports.
const Bytes kAdapterDescriptor = {
    0x06, 0x45, 0xFF,  // Usage Page (0xFF45)
    0x0A, 0x00, 0x64,  // Usage (0x6400)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0x09, 0x03,        //   Usage (3)
    0xB1, 0x02,        //   Feature (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// A boot keyboard (HID 1.11, appendix B.1): Generic Desktop, Keyboard.
const Bytes kKeyboardDescriptor = {
    0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x05, 0x07, 0x19, 0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75,
    0x01, 0x95, 0x08, 0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0x95, 0x05, 0x75, 0x01, 0x05, 0x08,
    0x19, 0x01, 0x29, 0x05, 0x91, 0x02, 0x95, 0x01, 0x75, 0x03, 0x91, 0x01, 0x95, 0x06, 0x75, 0x08, 0x15,
    0x00, 0x25, 0x65, 0x05, 0x07, 0x19, 0x00, 0x29, 0x65, 0x81, 0x00, 0xC0,
};

// Concatenates the descriptors, so several collections can be tested as one descriptor.
Bytes joined(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// Each case lists exactly the top-level collections expected, in order.
TEST(ReportDescriptor, TheTopLevelCollectionsAndTheirUsages) {
  struct Case {
    const char* what;
    Bytes descriptor;
    std::vector<CollectionUsage> collections;
  };
  const Case cases[] = {
      {"the adapter", kAdapterDescriptor, {kAdapter}},
      {"a keyboard", kKeyboardDescriptor, {{0x0001, 0x0006}}},
      {"a keyboard and the adapter in one descriptor", joined({kKeyboardDescriptor, kAdapterDescriptor}),
       {{0x0001, 0x0006}, kAdapter}},
      {"a four-byte usage carries its page", {0x05, 0x01, 0x0B, 0x00, 0x64, 0x45, 0xFF, 0xA1, 0x01, 0xC0}, {kAdapter}},
      {"the adapter's usage only in a nested collection",
       {0x05, 0x01, 0x09, 0x02, 0xA1, 0x01, 0x06, 0x45, 0xFF, 0x0A, 0x00, 0x64, 0xA1, 0x00, 0xC0, 0xC0},
       {{0x0001, 0x0002}}},
      {"the adapter's usage on another page", {0x06, 0x46, 0xFF, 0x0A, 0x00, 0x64, 0xA1, 0x01, 0xC0}, {{0xFF46, 0x6400}}},
      {"a pop restores the pushed page", {0x06, 0x45, 0xFF, 0xA4, 0x05, 0x01, 0xB4, 0x0A, 0x00, 0x64, 0xA1, 0x01, 0xC0},
       {kAdapter}},
      {"a usage ends at the next main item", {0x06, 0x45, 0xFF, 0x0A, 0x00, 0x64, 0x81, 0x02, 0xA1, 0x01, 0xC0}, {}},
      {"a long item is passed over", joined({{0xFE, 0x02, 0x10, 0x0A, 0x00}, kAdapterDescriptor}), {kAdapter}},
      {"cut off inside the usage item", {0x06, 0x45, 0xFF, 0x0A, 0x00}, {}},
      {"cut off inside a long item", {0xFE, 0x08, 0x10, 0x06, 0x45, 0xFF, 0x0A, 0x00, 0x64, 0xA1}, {}},
      {"empty", {}, {}},
  };
  // declaresUsage must agree with whether kAdapter is among the expected collections, so both
  // functions are checked on the same cases.
  for (const Case& c : cases) {
    EXPECT_EQ(topLevelCollections(c.descriptor), c.collections) << c.what;
    const bool adapter = std::find(c.collections.begin(), c.collections.end(), kAdapter) != c.collections.end();
    EXPECT_EQ(declaresUsage(c.descriptor, kAdapter), adapter) << c.what;
  }
}

// The installed matcher's contract with udev, on hidraw folders laid out as sysfs has them.
class AdapterMatcher : public ::testing::Test {
 protected:
  // The pid in the name keeps parallel runs apart. A folder left over from an earlier run is
  // removed first.
  void SetUp() override {
    sysfs_ = std::filesystem::temp_directory_path() / ("tovrik-adapter-match-" + std::to_string(::getpid()));
    std::filesystem::remove_all(sysfs_);
  }
  void TearDown() override { std::filesystem::remove_all(sysfs_); }

  // Lays out name/device/report_descriptor as sysfs does. With nullopt the device folder is made
  // but the descriptor file is not.
  std::filesystem::path node(const std::string& name, const std::optional<Bytes>& descriptor) {
    const std::filesystem::path folder = sysfs_ / name;
    std::filesystem::create_directories(folder / "device");
    if (descriptor) {
      std::ofstream out(folder / "device" / "report_descriptor", std::ios::binary);
      out.write(reinterpret_cast<const char*>(descriptor->data()), static_cast<std::streamsize>(descriptor->size()));
    }
    return folder;
  }

  // Runs the installed matcher with args and returns its exit status, or -1 when it cannot be
  // spawned or did not exit normally.
  static int run(const std::vector<std::string>& args) {
    std::vector<std::string> words = {TOVRIK_ADAPTER_MATCHER};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawn does not search PATH, so the word from TOVRIK_ADAPTER_MATCHER must be a usable
    // path.
    if (::posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
  }

  std::filesystem::path sysfs_;
};

// Exit statuses: 0 for the adapter, 1 for any other node, 2 when not exactly one folder is named.
TEST_F(AdapterMatcher, OnlyTheAdaptersNodeMatches) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
  };
  // The nodes are made while the array is built. Naming hidraw0 again rewrites the same
  // descriptor.
  const Case cases[] = {
      {"the adapter", {node("hidraw0", kAdapterDescriptor).string()}, 0},
      {"a keyboard", {node("hidraw1", kKeyboardDescriptor).string()}, 1},
      {"a node without a descriptor", {node("hidraw2", std::nullopt).string()}, 1},
      {"a descriptor longer than the kernel hands out", {node("hidraw3", joined({kAdapterDescriptor, Bytes(4096)})).string()}, 1},
      {"no folder named", {}, 2},
      {"two folders named", {node("hidraw0", kAdapterDescriptor).string(), node("hidraw0", kAdapterDescriptor).string()}, 2},
  };
  // Each case runs the matcher once, as udev would.
  for (const Case& c : cases) EXPECT_EQ(run(c.args), c.status) << c.what;
}

}  // namespace
}  // namespace tovrik::udev
