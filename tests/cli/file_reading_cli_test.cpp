// Every command that reads a user's file takes a regular file no larger than the largest valid
// file of its kind: a FIFO, a device or a huge file is refused at once, named with the reason,
// with status 1, before anything is read into memory or sent to the cartridge.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "saves/save_test_helpers.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using Outcome = testing::CliOutcome;

class FileReadingCli : public saves::testing::TempDataRoot {
 protected:
  fs::path cartridge() const { return root / "cart"; }

  Outcome run(std::vector<std::string> words) {
    std::vector<std::string> args{"--settings", (root / "settings.conf").string(), "--data-root", root.string(),
                                  "--virtual-cartridge", cartridge().string()};
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  // A file of `size` bytes that takes no room on the disk.
  fs::path sparse(const std::string& name, uintmax_t size) const {
    const fs::path path = root / name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    std::fclose(f);
    fs::resize_file(path, size);
    return path;
  }
};

TEST_F(FileReadingCli, RefusesFifosDevicesAndOversizedFilesNamingThem) {
  const fs::path fifo = root / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string notRegular = " is not a regular file";
  const struct {
    std::vector<std::string> words;
    fs::path file;
    std::string says;
  } cases[] = {
      {{"cart", "multiboot"}, fifo, notRegular},
      {{"cart", "multiboot"}, "/dev/zero", notRegular},
      {{"cart", "multiboot"}, sparse("game.mb", 0x40001), " is larger than 262144 bytes"},
      {{"cart", "firmware"}, "/dev/zero", notRegular},
      {{"cart", "firmware"}, sparse("rom.bin", uintmax_t{20} << 30), " is larger than 16777216 bytes"},
      {{"cart", "cheats", "push"}, fifo, notRegular},
      {{"cheats", "export"}, "/dev/zero", notRegular},
      {{"cheats", "export"}, sparse("big.fcd", (1 << 20) + 1), " is larger than 1048576 bytes"},
      {{"saves", "import"}, fifo, notRegular},
      {{"saves", "import"}, sparse("big.sav", uintmax_t{20} << 30), " is larger than 131088 bytes"},
      {{"saves", "export"}, "/dev/zero", notRegular},
      {{"saves", "export"}, sparse("big.qbk", 1072 + 0x20001), " is larger than 132144 bytes"},
      {{"cart", "save", "restore"}, fifo, notRegular},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words = c.words;
    words.push_back(c.file.string());
    if (c.words.back() == "import") words.push_back("name");
    if (c.words.back() == "export" && c.words.front() == "saves") words.push_back((root / "out.sav").string());
    SCOPED_TRACE(words.front() + " " + words[1] + " " + c.file.string());
    const Outcome r = run(words);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find(c.file.string() + c.says), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(cartridge()));  // the cartridge was never contacted
    EXPECT_FALSE(fs::exists(root / "out.sav"));
  }
}

}  // namespace
}  // namespace tovrik::cli
