/*
 * Checks how the data root is chosen from the environment. An absolute `XDG_DATA_HOME` wins, with
 * `Tovrik` appended. An absolute `HOME` comes next, with `.local/share/Tovrik` appended. With
 * neither, no root is returned. It also checks `holdsNoFiles`, which counts only files, never
 * empty folders or a missing root. Finally it checks `holdsOldLibrary` through a sequence of
 * folder and file changes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "app/data_root.h"

namespace tovrik::app {
namespace {

namespace fs = std::filesystem;

TEST(DataRoot, TheUsersDataFolderFromTheEnvironment) {
  const struct {
    const char* xdgDataHome;
    const char* home;
    std::optional<fs::path> root;
  } cases[] = {
      {"/x/data", "/home/u", fs::path("/x/data/Tovrik")},
      {nullptr, "/home/u", fs::path("/home/u/.local/share/Tovrik")},
      {"", "/home/u", fs::path("/home/u/.local/share/Tovrik")},
      // A relative value is no base directory and is passed over.
      {"data", "/home/u", fs::path("/home/u/.local/share/Tovrik")},
      {nullptr, nullptr, std::nullopt},
      {nullptr, "relative", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(userDataRoot(c.xdgDataHome, c.home), c.root)
        << (c.xdgDataHome ? c.xdgDataHome : "unset") << " " << (c.home ? c.home : "unset");
  }
}

TEST(DataRoot, EmptyMeansNoFileInTheDataFolders) {
  // The process id in the folder name keeps concurrent test processes from sharing it.
  const fs::path root = fs::temp_directory_path() / ("tovrik-empty-root-" + std::to_string(::getpid()));
  fs::remove_all(root);
  EXPECT_TRUE(holdsNoFiles(root));  // not made yet
  fs::create_directories(root / "saves" / "GAME");
  fs::create_directories(root / "cheats");
  EXPECT_TRUE(holdsNoFiles(root));  // the folders made at start-up
  EXPECT_FALSE(holdsOldLibrary(root / "cheats"));
  EXPECT_TRUE(holdsOldLibrary(root));
  std::ofstream(root / "saves" / "GAME" / "one.qbk") << "x";
  EXPECT_FALSE(holdsNoFiles(root));  // a save below its game's folder
  fs::remove_all(root / "saves");
  // With `saves` gone and `cheats` still empty, the root no longer counts; a file in `cheats`
  // makes it count again.
  EXPECT_FALSE(holdsOldLibrary(root));
  std::ofstream(root / "cheats" / "pccheats.fcd") << "x";
  EXPECT_TRUE(holdsOldLibrary(root));
  EXPECT_FALSE(holdsNoFiles(root));
  fs::remove_all(root);
}

}  // namespace
}  // namespace tovrik::app
