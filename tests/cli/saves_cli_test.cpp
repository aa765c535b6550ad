/*
 * Runs the saves commands through runCliCapturing, with --data-root set to a temporary root
 * holding save files the fixture writes. putSave builds each file as a header for its save type
 * followed by pattern data of that type's size, filed under a group folder that also serves as the
 * title. The tests cover what list prints and leaves out, and export as raw save memory,
 * optionally with a clock record or swapped EEPROM blocks. They also cover refusal of damaged or
 * missing files and the usage status for malformed command lines.
 */
#include <gtest/gtest.h>

#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"
#include "saves/save_test_helpers.h"

namespace tovrik::cli {
namespace {

using saves::kHeaderSize;
using saves::testing::headerFor;
using saves::testing::patternData;
using saves::testing::saveFileBytes;

using Outcome = testing::CliOutcome;

class SavesCli : public saves::testing::TempDataRoot {
 protected:
  // --data-root is put first, ahead of the command words.
  Outcome run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data-root", root.string()});
    return testing::runCliCapturing(args);
  }
  // Every save gets identifier 0x55 and its group name as title; seed varies the pattern so
  // exported data can be compared.
  void putSave(const std::string& group, const std::string& file, uint32_t type, uint8_t seed = 1) {
    const uint32_t size = saves::saveTypeDataSize(type);
    writeFile(saves() / group / file, saveFileBytes(headerFor(type, 0x55, group, size), patternData(size, seed)));
  }
};

// Rows give group, name without extension, memory type and data size, tab-separated and sorted by
// group, then name. A file too short for its header is listed as damaged, with its file size. An
// empty group and a stray file at the top of the library add no row.
TEST_F(SavesCli, ListPrintsOneLinePerSaveSortedWithTypeAndSize) {
  putSave("ZELDA_MINISH", "b.qbk", 5);
  putSave("ZELDA_MINISH", "A.QBK", 3);
  putSave("METROID", "one.qbk", 6);
  writeFile(saves() / "METROID" / "broken.qbk", std::vector<uint8_t>(100, 0));
  std::filesystem::create_directories(saves() / "EMPTY");
  writeFile(saves() / "$$$.tmp", {1});
  const Outcome r = run({"saves", "list"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "METROID\tbroken\tdamaged\t100\n"
            "METROID\tone\t1M FLASH\t131072\n"
            "ZELDA_MINISH\tA\t4K EEPROM\t512\n"
            "ZELDA_MINISH\tb\t512K FLASH\t65536\n");
  EXPECT_TRUE(r.err.empty());

  // An empty library prints nothing and still succeeds.
  std::filesystem::remove_all(saves());
  const Outcome none = run({"saves", "list"});
  EXPECT_EQ(none.status, kExitOk);
  EXPECT_EQ(none.out, "");
}

// Writes killed before their rename leave temporary files beside the save (now hidden, before
// as "NAME.tmp-..."): none of them is another copy of the save.
TEST_F(SavesCli, ListShowsNoFileOfAKilledWrite) {
  putSave("METROID", "one.qbk", 3);
  // Both leftovers are whole, valid save files, so only their names keep them out of the list.
  putSave("METROID", ".one.qbk.tmp-999999999-0123456789abcdef", 3);
  putSave("METROID", "one.qbk.tmp-0123456789abcdef", 3);
  const Outcome r = run({"saves", "list"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "METROID\tone\t4K EEPROM\t512\n");
}

// An emulator reads the clock record after the save as the game's clock: --clock writes one of
// the moment of the export, in local time.
TEST_F(SavesCli, ExportWithClockAppendsTheClockRecordOfNow) {
  putSave("G", "s.qbk", 2, 4);
  const std::time_t before = std::time(nullptr);
  // G/s names a save by group/name inside the library, where the other tests give a path.
  const Outcome r = run({"saves", "export", "G/s", (root / "clock.sav").string(), "--clock"});
  const std::time_t after = std::time(nullptr);
  ASSERT_EQ(r.status, kExitOk) << r.err;
  const auto raw = readFile(root / "clock.sav");
  // Type 2 holds 32768 bytes, and the clock record follows them.
  ASSERT_EQ(raw.size(), 32768u + saves::kClockFooterSize);
  EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + 32768, patternData(32768, 4).begin()));
  int64_t host = 0;
  // Bytes 8 to 15 of the record are read as a little-endian 64-bit time, highest byte first into
  // the shift. The time must fall between the times taken around the run.
  for (int i = 7; i >= 0; --i) host = host << 8 | raw[32768 + 8 + static_cast<size_t>(i)];
  ASSERT_GE(host, before);
  ASSERT_LE(host, after);
  const std::time_t exported = static_cast<std::time_t>(host);
  std::tm local{};
  // The record is rebuilt from that same moment in local time, so it should compare equal byte for
  // byte.
  localtime_r(&exported, &local);
  saves::ClockTime clock{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_wday,
                         local.tm_hour,        local.tm_min,     local.tm_sec};
  const auto footer = saves::clockFooter(clock, host);
  EXPECT_TRUE(std::equal(footer.begin(), footer.end(), raw.begin() + 32768));
  EXPECT_EQ(raw[32768 + 7], saves::kClockControl24Hour);
}

TEST_F(SavesCli, ExportWritesTheSaveMemoryInEitherEepromBlockOrder) {
  putSave("G", "e.qbk", 4, 9);
  const auto data = patternData(8192, 9);
  const Outcome r = run({"saves", "export", (saves() / "G" / "e.qbk").string(), (root / "out.sav").string()});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(root / "out.sav"), data);

  const Outcome s = run({"saves", "export", (saves() / "G" / "e.qbk").string(), (root / "swapped.sav").string(),
                         "--swap-eeprom-blocks"});
  EXPECT_EQ(s.status, kExitOk) << s.err;
  const auto swapped = readFile(root / "swapped.sav");
  ASSERT_EQ(swapped.size(), data.size());
  // Each 8-byte block is written reversed: output byte 9 is data[8 + 7 - 1], that is data[14], and
  // output byte 0 is data[7].
  for (size_t i = 0; i < data.size(); ++i) ASSERT_EQ(swapped[i], data[(i & ~size_t{7}) + 7 - (i & 7)]) << i;
}

TEST_F(SavesCli, ExportRefusesADamagedFileNamingItAndWritesNothing) {
  const auto file = saves() / "G" / "cut.qbk";
  writeFile(file, saveFileBytes(headerFor(4, 1, "G", 8192), patternData(100)));
  const Outcome r = run({"saves", "export", file.string(), (root / "out.sav").string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find(file.string()), std::string::npos) << r.err;
  // The message gives both the header's size and the number of bytes actually present, and no
  // output file is created.
  EXPECT_NE(r.err.find("its header gives 8192 bytes of save data, but 100 follow"), std::string::npos) << r.err;
  EXPECT_FALSE(std::filesystem::exists(root / "out.sav"));

  // A file that does not exist also fails, and is named in the message.
  const Outcome missing = run({"saves", "export", (root / "nope.qbk").string(), (root / "out.sav").string()});
  EXPECT_EQ(missing.status, kExitFailure);
  EXPECT_NE(missing.err.find("nope.qbk"), std::string::npos);
}

TEST_F(SavesCli, UsageErrorsExitWithTwo) {
  // A missing subcommand, an unknown subcommand, extra or missing arguments, and an unknown option
  // each give the usage status with nothing on stdout.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"saves"}, {"saves", "frobnicate"}, {"saves", "list", "extra"}, {"saves", "export", "only-one"},
           {"saves", "export", "a", "b", "--no-such-flag"}}) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << args.back();
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace tovrik::cli
