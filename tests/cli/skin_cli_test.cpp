/*
 * Runs the skin command line through a capturing runner and checks its standard output, error text
 * and exit status. Each test gets a fresh folder named after the test. The check subcommand is
 * tried on the shipped skin folder and on a broken Layout.xml. The outline subcommand is tried on
 * a tiny bitmap.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;

using CliRun = testing::CliOutcome;

CliRun run(const std::vector<std::string>& args) {
  return testing::runCliCapturing(args);
}

// Splits on newlines with getline, so the final newline of the output gives no empty last entry:
// "a\nb\n" gives two lines.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) out.push_back(line);
  return out;
}

class SkinCli : public ::testing::Test {
 protected:
  void SetUp() override {
    // Naming the folder after the test keeps tests apart, and removing it first clears anything an
    // earlier failed run left behind.
    folder_ = fs::path(::testing::TempDir()) /
              ("skin_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }
  fs::path folder_;
};

TEST_F(SkinCli, TheDefaultSkinPassesTheCheck) {
  const CliRun r = run({"skin", "check", std::string(TOVRIK_SOURCE_DIR) + "/skin"});
  EXPECT_EQ(r.out, "ok\n");
  EXPECT_EQ(r.status, kExitOk) << r.err;
}

TEST_F(SkinCli, CheckPrintsEveryProblemOneALine) {
  std::ofstream(folder_ / "Layout.xml") << "<?xml version=\"1.0\"?>\n<SKIN>\n<Background>bg.bmp</Background>\n"
                                           "<TransColour>0xFF00FF+</TransColour>\n</SKIN>\n";
  const CliRun r = run({"skin", "check", folder_.string()});
  EXPECT_EQ(r.status, kExitFailure);
  const auto out = lines(r.out);
  ASSERT_GE(out.size(), 3u);
  // Paths are compared in generic form, with forward slashes, as the command prints them.
  EXPECT_EQ(out[0], (folder_ / "bg.bmp").generic_string() + ": cannot be opened (SKIN!Background)");
  EXPECT_EQ(out[1], "SKIN!AboutBackground: missing key");
  // The text after this prefix is not fixed, so only the start is compared: rfind from position 0
  // is a starts-with test.
  EXPECT_NE(std::find_if(out.begin(), out.end(),
                         [](const std::string& l) { return l.rfind("SKIN!TransColour: bad expression \"0xFF00FF+\": ", 0) == 0; }),
            out.end());
  EXPECT_EQ(out.back(), "SKIN!Overlay2!_Pos: missing key");
}

TEST_F(SkinCli, CheckOfAFolderWithoutLayoutFails) {
  const CliRun r = run({"skin", "check", folder_.string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.out, (folder_ / "Layout.xml").generic_string() + ": cannot be opened\n");
}

TEST_F(SkinCli, OutlinePrintsRowsFromTheTopAndRunsFromTheLeft) {
  // A 3 x 2 24-bit picture stored bottom-up: top row red, white, red; bottom row white.
  const std::vector<uint8_t> bytes = {
      'B', 'M', 78, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0, 40, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 1, 0, 24, 0,
      0, 0, 0, 0, 24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
      255, 255, 255, 255, 255, 255, 255, 255, 255, 0, 0, 0,  // bottom row
      0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0,          // top row
  };
  std::ofstream(folder_ / "p.bmp", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // Each line is a rectangle, left top right bottom with right and bottom exclusive, covering a
  // run of pixels that differ from the colour. With 0x0000FF the red pixels match, leaving the
  // white middle of the top row (1 0 2 1) and the whole bottom row (0 1 3 2).
  CliRun r = run({"skin", "outline", (folder_ / "p.bmp").string(), "0x0000FF"});
  EXPECT_EQ(r.status, kExitOk) << r.err;
  EXPECT_EQ(r.out, "1 0 2 1\n0 1 3 2\n");
  // 16777215 is 0xFFFFFF written in decimal, white. Now each red pixel of the top row is its own
  // run, and the all-white bottom row prints nothing.
  r = run({"skin", "outline", (folder_ / "p.bmp").string(), "16777215"});
  EXPECT_EQ(r.out, "0 0 1 1\n2 0 3 1\n");
}

TEST_F(SkinCli, OutlineOfARefusedFileFailsAndBadArgumentsAreUsageErrors) {
  std::ofstream(folder_ / "text.bmp") << "hello";
  CliRun r = run({"skin", "outline", (folder_ / "text.bmp").string(), "0"});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_TRUE(r.out.empty());
  EXPECT_NE(r.err.find("not a bitmap file"), std::string::npos);
  r = run({"skin", "outline", (folder_ / "none.bmp").string(), "0"});
  EXPECT_EQ(r.status, kExitFailure);
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"skin"}, {"skin", "outline", "x.bmp"}, {"skin", "outline", "x.bmp", "red"}, {"skin", "frobnicate"},
           {"skin", "check", "a", "b"}}) {
    // Missing arguments, a colour that is no number, an unknown subcommand and a surplus argument
    // all give the usage status.
    EXPECT_EQ(run(args).status, kExitUsage) << args.back();
  }
}

}  // namespace
}  // namespace tovrik::cli
