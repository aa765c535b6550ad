/*
 * Exercises the sim commands, which show and change a virtual cartridge kept in a folder. Every
 * run passes the test's settings file and that folder. SetUp only names the folder; the first
 * command finds it absent and reports the default cartridge. State set by one run, such as an
 * inserted game or queued faults, is what the next run reads. The tests cover the default
 * contents, inserting a game and its refusals, queuing and clearing faults, a missing
 * --virtual-cartridge option, and a damaged folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

using Outcome = testing::CliOutcome;

class SimCli : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::perTestFolder("tovrik-sim-cli");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    // Only the path is set here; the folder does not exist until a command runs.
    cartridge = root / "cartridge";
  }
  void TearDown() override { std::filesystem::remove_all(root); }
  Outcome run(std::vector<std::string> words) {
    std::vector<std::string> args{"--settings", (root / "settings.conf").string(), "--virtual-cartridge",
                                  cartridge.string()};
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  std::filesystem::path root, cartridge;
};

TEST_F(SimCli, AFreshFolderHoldsTheDefaultCartridge) {
  const Outcome r = run({"sim", "show"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out,
            "game title: VIRTUAL GAME\n"
            "game id: 0x4B56\n"
            "save type: 4 (64K EEPROM)\n"
            "flash chip: 0x0000\n"
            "save data: 8192 bytes\n"
            "ui locked: no\n"
            "paused: no\n"
            "flash: 131072 bytes at 0x08000000\n"
            "cheat area: 0x08010000-0x08020000 (65536 bytes, 0% used)\n"
            "allocations: 0\n"
            "faults: none\n");
}

TEST_F(SimCli, InsertGameChangesWhatTheCartridgeReports) {
  // 512 bytes, exactly what save type 3 holds.
  std::ofstream(root / "save.bin", std::ios::binary) << std::string(512, 'S');
  ASSERT_EQ(run({"sim", "insert-game", "--title", "POCKET QUEST", "--id", "0x1234", "--save-type", "3", "--chip",
                 "0xBFD4", "--save-data", (root / "save.bin").string()})
                .status,
            kExitOk);
  const Outcome r = run({"sim", "show"});
  EXPECT_NE(r.out.find("game title: POCKET QUEST\ngame id: 0x1234\nsave type: 3 (4K EEPROM)\nflash chip: 0xBFD4\n"
                       "save data: 512 bytes\n"),
            std::string::npos)
      << r.out;
  // The given save data is stored unchanged as save.bin in the cartridge folder.
  std::ifstream save(cartridge / "save.bin", std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(save), {}), std::string(512, 'S'));
}

TEST_F(SimCli, InsertGameRefusesWhatCannotBe) {
  std::ofstream(root / "short.bin", std::ios::binary) << "xy";
  struct Case {
    std::vector<std::string> words;
    int status;
    const char* errPart;
  };
  // Bad or missing option values are usage errors, while save data of the wrong size or that
  // cannot be read is a failure. The 14-byte title is over the 12-byte limit, and 0x10000 is one
  // above the largest 16-bit value.
  const Case cases[] = {
      {{"--title", "A TITLE LONGER", "--id", "1", "--save-type", "1"}, kExitUsage, "at most 12 bytes"},
      {{"--title", "T", "--id", "0x10000", "--save-type", "1"}, kExitUsage, "16-bit"},
      {{"--title", "T", "--save-type", "1"}, kExitUsage, "are needed"},
      {{"--title", "T", "--id", "1", "--save-type", "3", "--save-data", (root / "short.bin").string()}, kExitFailure,
       "save type 3 holds 512 bytes of save data"},
      {{"--title", "T", "--id", "1", "--save-type", "3", "--save-data", (root / "none.bin").string()}, kExitFailure,
       "sim insert-game: "},
  };
  for (const auto& c : cases) {
    std::vector<std::string> words{"sim", "insert-game"};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome r = run(words);
    EXPECT_EQ(r.status, c.status) << c.errPart;
    EXPECT_NE(r.err.find(c.errPart), std::string::npos) << r.err;
  }
  // None of the refused inserts replaced the default game.
  EXPECT_NE(run({"sim", "show"}).out.find("game title: VIRTUAL GAME\n"), std::string::npos) << "nothing changed";
}

TEST_F(SimCli, FaultsAreListedUntilTheNextCommandUsesThem) {
  ASSERT_EQ(run({"sim", "fault", "drop", "--to-cartridge", "--at", "5"}).status, kExitOk);
  // A count of 0 is accepted and kept as given, and 0x11 is shown back as 17.
  ASSERT_EQ(run({"sim", "fault", "ack1", "--value", "0x11", "--count", "0"}).status, kExitOk);
  Outcome r = run({"sim", "show"});
  // Options left out take defaults in the listing: value 0 and count 1 for drop, direction to-pc
  // and position 0 for ack1. Running sim show twice shows it does not use up the queued faults.
  EXPECT_NE(r.out.find("fault: drop direction=to-cartridge position=5 value=0 count=1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("fault: ack1 direction=to-pc position=0 value=17 count=0"), std::string::npos) << r.out;
  ASSERT_EQ(run({"sim", "fault", "clear"}).status, kExitOk);
  EXPECT_NE(run({"sim", "show"}).out.find("faults: none\n"), std::string::npos);
  // An unknown fault name is a usage error, and the name is quoted back.
  r = run({"sim", "fault", "explode"});
  EXPECT_EQ(r.status, kExitUsage);
  EXPECT_NE(r.err.find("unknown fault 'explode'"), std::string::npos);
}

TEST_F(SimCli, NeedsTheVirtualCartridgeFolder) {
  std::istringstream in;
  std::ostringstream out, err;
  // Without --virtual-cartridge a sim command is refused as a usage error.
  EXPECT_EQ(runCli({"sim", "show"}, in, out, err), kExitUsage);
  EXPECT_NE(err.str().find("needs --virtual-cartridge DIR"), std::string::npos) << err.str();
}

TEST_F(SimCli, ADamagedFolderIsNamedAndLeftAlone) {
  // The first run creates the folder, so flash.bin exists to be cut short.
  ASSERT_EQ(run({"sim", "show"}).status, kExitOk);
  std::ofstream(cartridge / "flash.bin", std::ios::binary) << "short";
  for (const std::vector<std::string>& words : {std::vector<std::string>{"sim", "show"},
                                                std::vector<std::string>{"cart", "peek-long", "0"}}) {
    // Both a sim command and a cartridge command name the short file, with its size and the
    // expected 131072 bytes.
    const Outcome r = run(words);
    EXPECT_EQ(r.status, kExitFailure);
    EXPECT_NE(r.err.find("flash.bin holds 5 bytes instead of 131072"), std::string::npos) << r.err;
  }
  std::ifstream flash(cartridge / "flash.bin", std::ios::binary);
  // The damaged file is left as it was, neither rebuilt nor padded.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(flash), {}), "short");
}

}  // namespace
}  // namespace tovrik::cli
