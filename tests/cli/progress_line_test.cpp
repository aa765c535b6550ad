// The progress display on a terminal: one line redrawn in place with share, bytes, speed and
// time left, on the manual clock; and when a run shows it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/progress_line.h"
#include "platform/virtual/manual_clock.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

// The meter hands over 16-byte units.
constexpr uint32_t kUnits64K = 65536 / 16;

// Traced: kUnits64K is 4096 units, or 65536 bytes. A quarter of that is 16384 bytes (16 KiB),
// moved in 2000 ms, which gives 25% and 8 KiB/s. The 48 KiB still to go at that speed give 6 s
// left.
TEST(ProgressLine, DrawsShareBytesSpeedAndTimeLeftOnOneLine) {
  platform::ManualClock clock;
  std::ostringstream out;
  ProgressLine line(out, clock);
  line.open("Transferring Save Game");
  line.show_transfer(1, 0);  // the frame's opening moves nothing
  EXPECT_EQ(out.str(), "");
  // The clock still reads zero here, so the speeds below are measured from time zero.
  line.show_transfer(kUnits64K, 0);
  clock.advance(2000);
  line.show_transfer(kUnits64K, kUnits64K / 4);  // 16 KiB in 2 s
  EXPECT_EQ(out.str().substr(out.str().rfind('\r')),
            "\rTransferring Save Game: 25% 16.0 KiB of 64.0 KiB, 8.0 KiB/s, 6 s left");
  // At most one redraw every 100 ms, except the last.
  const size_t drawn = out.str().size();
  // Only 50 ms after the last redraw, under the 100 ms spacing, so the half-way call adds nothing
  // to the output.
  clock.advance(50);
  line.show_transfer(kUnits64K, kUnits64K / 2);
  EXPECT_EQ(out.str().size(), drawn);
  // The final call comes 4050 ms after the start. 65536 bytes in 4.05 s is about 16182 B/s, shown
  // as 15.8 KiB/s, and the finished line has no time-left part.
  clock.advance(2000);
  line.show_transfer(kUnits64K, kUnits64K);
  const std::string last = out.str().substr(out.str().rfind('\r'));
  // Trailing spaces are cut off first, since a redraw may be padded to cover an earlier, longer
  // line.
  EXPECT_EQ(last.substr(0, last.find_last_not_of(' ') + 1), "\rTransferring Save Game: 100% 64.0 KiB of 64.0 KiB, 15.8 KiB/s");
  line.close();
  // Closing ends the redrawn line with a newline, so later output starts on a line of its own.
  EXPECT_EQ(out.str().back(), '\n');
}

TEST(ProgressLine, ASecondTransferInTheFrameStartsItsSpeedAnewAndAShorterLineCoversTheLonger) {
  platform::ManualClock clock;
  std::ostringstream out;
  ProgressLine line(out, clock);
  line.open("T");
  line.show_transfer(kUnits64K, 0);
  clock.advance(1000);
  // 32 KiB of 64 KiB in 1000 ms gives 32 KiB/s, and the 32 KiB left take 1 s at that rate.
  line.show_transfer(kUnits64K, kUnits64K / 2);
  const std::string first = out.str().substr(out.str().rfind('\r'));
  EXPECT_EQ(first, "\rT: 50% 32.0 KiB of 64.0 KiB, 32.0 KiB/s, 1 s left");
  // A long pause before the next transfer. Counted from the first transfer's start, 256 bytes in
  // 62 s would show only a few bytes per second, not 256 B/s.
  clock.advance(60000);
  line.show_transfer(32, 0);  // 512 bytes, from the start
  clock.advance(1000);
  line.show_transfer(32, 16);
  const std::string second = out.str().substr(out.str().rfind('\r'));
  // These sizes are shown in whole bytes: 16 of 32 units is 256 of 512 bytes, 50%, and 256 B/s
  // leaves 1 s.
  EXPECT_EQ(second.substr(0, second.find_last_not_of(' ') + 1), "\rT: 50% 256 B of 512 B, 256 B/s, 1 s left");
  EXPECT_EQ(second.size(), first.size()) << "padded over the longer line";
  line.close();
  // A frame in which nothing moved writes nothing, not even its label.
  line.open("Nothing moved");
  line.close();
  EXPECT_EQ(out.str().find("Nothing moved"), std::string::npos);
}

class ProgressOnATerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder is wiped before and after each test, so no cartridge or settings file carries
    // over.
    root = testing::perTestFolder("tovrik-progress-cli");
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  // Runs a 0x8000-byte peek (32 KiB, the total the display shows) into rom.bin with the terminal
  // flag as given. It fails the test unless the run succeeds, and returns all of stderr, where
  // both the display and the verbose line are looked for.
  std::string errOf(std::vector<std::string> options, bool terminal) {
    std::vector<std::string> args{"--settings", (root / "settings.conf").string(), "--virtual-cartridge",
                                  (root / "cart").string()};
    args.insert(args.end(), options.begin(), options.end());
    args.insert(args.end(), {"cart", "peek", "0x08000000", "0x8000", "--out", (root / "rom.bin").string()});
    std::istringstream in;
    std::ostringstream out, err;
    CliEnvironment environment;
    environment.progressTerminal = terminal;
    EXPECT_EQ(runCli(args, in, out, err, environment), kExitOk) << err.str();
    return err.str();
  }

  std::filesystem::path root;
};

TEST_F(ProgressOnATerminal, ShownOnATerminalUnlessQuietAndBesideTheVerboseLine) {
  const std::string display = "\rReading memory: 100% 32.0 KiB of 32.0 KiB";
  const std::string verboseLine = "] $0008000 / 0008000\r";
  // The display appears only in the two cases with a terminal and no --quiet. The verbose
  // counter's final line appears whenever --verbose is given, with or without --quiet.
  struct Case {
    std::vector<std::string> options;
    bool terminal;
    bool shown;
    bool verbose;
  } cases[] = {
      {{}, true, true, false},
      {{"--quiet"}, true, false, false},
      {{}, false, false, false},
      {{"--verbose"}, true, true, true},
      {{"--verbose", "--quiet"}, true, false, true},
  };
  for (const Case& c : cases) {
    const std::string err = errOf(c.options, c.terminal);
    EXPECT_EQ(err.find(display) != std::string::npos, c.shown) << err;
    EXPECT_EQ(err.find(verboseLine) != std::string::npos, c.verbose) << err;
  }
}

}  // namespace
}  // namespace tovrik::cli
