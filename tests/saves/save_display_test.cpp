#include "saves/save_display.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace tovrik::saves {
namespace {

TEST(SaveDisplayNames, ShowTheTitleAndNameAsTypedWhileTheFolderKeepsItsCleanedName) {
  struct Case {
    std::string folder;
    std::string headerTitle;
    std::string shown;
  };
  const Case cases[] = {
      {"MOSS_KNIGHT", "MOSS KNIGHT", "MOSS KNIGHT"},
      {"MOSS_KNIGHT", "MOSS KNIGHT  ", "MOSS KNIGHT"},  // the header's padding is not the title
      {"A_B_C_D", "A.B:C/D", "A.B:C/D"},               // every character the cleaner replaced comes back
      {"My_backup", "MOSS KNIGHT", "My backup"},       // a folder the user named: not the game's title
      {"POKEMON_RUBY", "", "POKEMON RUBY"},            // an empty group: no header to read
      {"Kart", "Kart", "Kart"},
  };
  for (const Case& c : cases) EXPECT_EQ(groupDisplayName(c.folder, c.headerTitle), c.shown) << c.folder;

  EXPECT_EQ(saveDisplayName("Before_Gym_8.qbk"), "Before Gym 8");
  EXPECT_EQ(saveDisplayName("SAVE.QBK"), "SAVE");
  EXPECT_EQ(saveDisplayName("notes.txt"), "notes.txt");
}

TEST(SaveDetailLines, GiveDateSizeTypeAndTheCommentsLines) {
  SaveHeader fields;
  fields.saveType = 2;  // 256K SRAM
  fields.dataLength = 32768;
  fields.comment = "first line\r\nsecond line";
  ASSERT_EQ(setenv("TZ", "UTC", 1), 0);
  tzset();
  // 2026-12-17 17:44:00 UTC
  const std::time_t written = 1797529440;
  EXPECT_EQ(saveDetailLines(fields.bytes(), written),
            (std::vector<std::string>{"Date: 2026-12-17 17:44", "Size: 32768 bytes",
                                      std::string("Type: ") + std::string(saveTypeMemory(2)), "first line",
                                      "second line"}));
  fields.saveType = 99;
  fields.comment.clear();
  const auto lines = saveDetailLines(fields.bytes(), written);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2], "Type: unknown");
  EXPECT_EQ(lines[3], "");
}

}  // namespace
}  // namespace tovrik::saves
