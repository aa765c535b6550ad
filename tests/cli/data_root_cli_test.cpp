// The data root without --data-root: the user's data folder, the same from every working
// directory, and the one-time hint for a library that an earlier version kept in the working
// directory.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using Outcome = testing::CliOutcome;

// The sentence of the hint; counting it tells how many times the hint was printed.
constexpr std::string_view kHint = "give --data-root . to keep using them";

// Counts every occurrence, overlapping ones included, because each search resumes one character
// after the previous match starts.
size_t count(const std::string& text, std::string_view part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
  return found;
}

class DataRootCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // One scratch folder per process. The tests work inside its work subfolder, so that an old
    // library there sits in the working directory.
    scratch = fs::temp_directory_path() / ("tovrik-data-root-" + std::to_string(::getpid()));
    fs::remove_all(scratch);
    fs::create_directories(scratch / "work");
    userRoot = fs::path(std::getenv("XDG_DATA_HOME")) / "Tovrik";
    previous = fs::current_path();
    // TearDown restores this directory, so the process is never left inside the removed scratch
    // folder.
    fs::current_path(scratch / "work");
  }
  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(scratch);
  }
  Outcome run(std::vector<std::string> args) {
    // --yes goes before every command, so an overwrite question never stops a run.
    args.insert(args.begin(), {"--settings", (scratch / "settings.conf").string(), "--virtual-cartridge",
                               (scratch / "vcart").string(), "--yes"});
    return testing::runCliCapturing(args);
  }
  // An old library is either a saves folder holding a group, or a cheats folder holding a PC cheat
  // database file.
  void oldLibraryHere(bool saves) {
    if (saves) {
      fs::create_directories(scratch / "work" / "saves" / "GAME");
    } else {
      fs::create_directories(scratch / "work" / "cheats");
      std::ofstream(scratch / "work" / "cheats" / "pccheats.fcd") << "old";
    }
  }

  fs::path scratch, userRoot, previous;
};

TEST_F(DataRootCli, ABackupIsListedFromAnyWorkingDirectory) {
  const Outcome backup = run({"cart", "save", "backup", "Keep"});
  ASSERT_EQ(backup.status, 0) << backup.err;
  EXPECT_TRUE(fs::exists(userRoot / "saves" / "VIRTUAL_GAME" / "Keep.qbk"));
  // The backup goes to the default data root, not into the working directory.
  EXPECT_FALSE(fs::exists(scratch / "work" / "saves"));
  fs::create_directories(scratch / "elsewhere");
  fs::current_path(scratch / "elsewhere");
  const Outcome listed = run({"saves", "list"});
  EXPECT_EQ(listed.status, 0);
  // One tab-separated line per save: group, name, save type and size.
  EXPECT_EQ(listed.out, "VIRTUAL_GAME\tKeep\t64K EEPROM\t8192\n");
  EXPECT_EQ(listed.err, "");
}

TEST_F(DataRootCli, AnOldLibraryInTheWorkingDirectoryIsNamedOnceWhileTheDataRootIsEmpty) {
  const struct {
    const char* name;
    bool savesFolder;
    std::vector<std::string> extra;  // before the command
    size_t hints;
  } cases[] = {
      {"saves folder", true, {}, 1},
      {"PC cheat database", false, {}, 1},
      {"the old library chosen", true, {"--data-root", "."}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Leaves work before removing it and then returns, so each case starts with an empty default
    // data root and a fresh old library.
    fs::current_path(scratch);
    fs::remove_all(scratch / "work");
    fs::create_directories(scratch / "work");
    fs::current_path(scratch / "work");
    fs::remove_all(userRoot);
    oldLibraryHere(c.savesFolder);
    std::vector<std::string> args = c.extra;
    args.insert(args.end(), {"saves", "list"});
    const Outcome r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(count(r.err, kHint), c.hints) << r.err;
    if (c.hints) {
      EXPECT_NE(r.err.find(userRoot.string()), std::string::npos) << r.err;
    }
  }
  // Once the data root holds a file the hint is no more: the user has chosen.
  fs::remove_all(userRoot);
  oldLibraryHere(true);
  const Outcome backup = run({"cart", "save", "backup", "Keep"});
  // The backup prints the hint once, even though it uses the data root more than once. Afterwards
  // the data root holds a file, so the next listing gives no hint.
  EXPECT_EQ(count(backup.err, kHint), 1u) << backup.err;  // uses the data root more than once
  EXPECT_EQ(count(run({"saves", "list"}).err, kHint), 0u);
}

TEST_F(DataRootCli, NoHintWithoutAnOldLibraryOrForCommandsThatKeepNoData) {
  EXPECT_EQ(run({"saves", "list"}).err, "");
  oldLibraryHere(true);
  EXPECT_EQ(count(run({"sim", "show"}).err, kHint), 0u);
}

}  // namespace
}  // namespace tovrik::cli
