/*
 * Exercises renameNoReplace in a fixture's temporary saves folder: it moves a file only to a free
 * name, and returns false with nothing changed when the target exists as a file or folder or the
 * source is missing.
 */
#include "app/rename_no_replace.h"

#include <gtest/gtest.h>

#include "save_test_helpers.h"

namespace tovrik::app {
namespace {

using RenameNoReplace = saves::testing::TempDataRoot;

TEST_F(RenameNoReplace, RenamesToAFreeNameAndNeverOverAnExistingFile) {
  const auto a = saves() / "a.qbk", b = saves() / "b.qbk", c = saves() / "c.qbk";
  writeFile(a, {1});
  writeFile(b, {2, 2});
  EXPECT_FALSE(renameNoReplace(a, b));
  EXPECT_EQ(readFile(a), std::vector<uint8_t>{1});
  EXPECT_EQ(readFile(b), (std::vector<uint8_t>{2, 2}));

  EXPECT_TRUE(renameNoReplace(a, c));
  EXPECT_FALSE(std::filesystem::exists(a));
  EXPECT_EQ(readFile(c), std::vector<uint8_t>{1});

  // The failed rename of a missing source must not create the target either.
  EXPECT_FALSE(renameNoReplace(saves() / "missing.qbk", saves() / "d.qbk"));
  EXPECT_FALSE(std::filesystem::exists(saves() / "d.qbk"));
  std::filesystem::create_directories(saves() / "folder");
  EXPECT_FALSE(renameNoReplace(c, saves() / "folder")) << "an existing folder is not replaced either";
  EXPECT_TRUE(std::filesystem::exists(c));
}

}  // namespace
}  // namespace tovrik::app
