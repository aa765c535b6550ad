// Every command that reads a user's file takes a regular file no larger than the largest valid
// file of its kind: a FIFO, a device or a huge file is refused at once, named with the reason,
// with status 1, before anything is read into memory or sent to the cartridge. The settings file
// is read the same way, and a file a command writes is a regular file or none yet.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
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

TEST_F(FileReadingCli, RefusesAnOutThatIsADeviceOrAFifoBeforeAnyCartridgeOrServerStep) {
  const fs::path fifo = root / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string in = (root / "in.bin").string();
  const std::vector<std::string> server = {"--server", "http://127.0.0.1:1/z", "--user", "a"};
  auto online = [&](std::vector<std::string> words) {
    words.insert(words.begin() + 2, server.begin(), server.end());
    return words;
  };
  // Each command with OUT standing for the file it is to write.
  const std::vector<std::vector<std::string>> commands = {
      {"cheats", "import", (root / "g.json").string(), "OUT"},
      {"cart", "peek", "0x02000000", "16", "--out", "OUT"},
      {"cart", "cheats", "pull", "OUT"},
      {"saves", "export", (root / "x.qbk").string(), "OUT"},
      online({"online", "get-save", "1", "OUT"}),
      online({"online", "get-rom", "2", "OUT"}),
      online({"online", "update", "--firmware-out", "OUT"}),
      {"lz77", "compress", in, "OUT"},
      {"lz77", "decompress", in, "OUT"},
  };
  for (const fs::path& out : {fifo, fs::path("/dev/null")}) {
    for (std::vector<std::string> words : commands) {
      std::replace(words.begin(), words.end(), std::string("OUT"), out.string());
      SCOPED_TRACE(words[0] + " " + words[1] + " " + out.string());
      const Outcome r = run(words);
      EXPECT_EQ(r.status, 1) << r.err;
      // The one line of the refusal, and nothing of a server or cartridge step.
      EXPECT_EQ(r.err, "tovrik-cli " + words[0] + " " + words[1] + (words[0] == "cart" && words[1] == "cheats" ? " pull" : "") +
                           ": " + out.string() + " is not a regular file\n");
      EXPECT_FALSE(fs::exists(cartridge())) << "no cartridge step";
    }
  }
  struct stat info {};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(::stat("/dev/null", &info), 0);
  EXPECT_TRUE(S_ISCHR(info.st_mode));
}

// The settings file, named or at its default place, that the store could only read by waiting
// for a writer or by reading a device or a huge file into memory.
TEST_F(FileReadingCli, RefusesASettingsFileThatCannotBeReadSafely) {
  const fs::path fifo = root / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path config = root / "config";
  fs::create_directories(config / "Kelvane");
  const fs::path defaultFile = config / "Kelvane" / "Tovrik.conf";
  ASSERT_EQ(::mkfifo(defaultFile.c_str(), 0600), 0);
  const struct {
    std::optional<fs::path> given;  // --settings; none: the default place
    fs::path named;
    std::string says;
  } cases[] = {
      {fifo, fifo, " is not a regular file"},
      {fs::path("/dev/zero"), "/dev/zero", " is not a regular file"},
      {sparse("huge.conf", uintmax_t{20} << 30), root / "huge.conf", " is larger than 1048576 bytes"},
      {root, root, " is a folder, not a regular file"},
      {std::nullopt, defaultFile, " is not a regular file"},
  };
  const char* saved = ::getenv("XDG_CONFIG_HOME");
  const std::optional<std::string> savedConfig = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.string());
    std::vector<std::string> args;
    if (c.given) args = {"--settings", c.given->string()};
    args.insert(args.end(), {"--data-root", root.string(), "--virtual-cartridge", cartridge().string(), "cart", "save",
                             "info"});
    const Outcome r = testing::runCliCapturing(args);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("tovrik-cli: the settings cannot be read: " + c.named.string() + c.says), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(cartridge())) << "no cartridge step";
  }
  if (savedConfig) {
    ::setenv("XDG_CONFIG_HOME", savedConfig->c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
}

}  // namespace
}  // namespace tovrik::cli
