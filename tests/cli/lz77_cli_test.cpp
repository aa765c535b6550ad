/*
 * Runs the lz77 compress and decompress commands on files in a per-test temporary folder.
 * Lz77Files makes a fresh folder named after the current test in SetUp and deletes it in TearDown.
 * Its helpers write, read and files let a test create inputs, inspect outputs and list what the
 * folder holds. The tests check an exact small payload and its round trip, and a large round trip
 * that replaces existing outputs. They also cover one-line failures on bad or missing input, which
 * leave existing output untouched and no stray files, plus unwritable output and usage errors.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;

class Lz77Files : public ::testing::Test {
 protected:
  using Outcome = testing::CliOutcome;

  // Removing first clears anything an earlier interrupted run of the same test left behind.
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("tovrik_lz77_cli_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::string write(const std::string& name, const std::string& bytes) {
    const auto path = dir / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }

  // A file that cannot be opened reads as empty text.
  std::string read(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
  }

  Outcome run(const std::vector<std::string>& args) {
    return testing::runCliCapturing(args);
  }

  // Only the expected file names remain in the folder: no temporary file is left behind.
  std::vector<std::string> files() {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
    // Sorted, so comparisons with a literal list do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir;
};

TEST_F(Lz77Files, CompressWritesTheRawPayloadAndDecompressRestoresTheInput) {
  const std::string input = write("in.bin", "ABABAB");
  const std::string packed = (dir / "packed.lz").string();
  const std::string unpacked = (dir / "unpacked.bin").string();
  Outcome r = run({"lz77", "compress", input, packed});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  // The expected packed file is 9 bytes. The explicit length keeps the embedded zero bytes, and
  // splitting the literal before "AB" keeps \x3F from swallowing the A.
  EXPECT_EQ(read(packed), std::string("\x10\x06\x00\x00\x3F" "AB\x10\x01", 9));

  r = run({"lz77", "decompress", packed, unpacked});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(read(unpacked), "ABABAB");
}

TEST_F(Lz77Files, LargeInputRoundTripsAndReplacesAnExistingOutput) {
  std::string text;
  // 20000 lines cycling through only 313 numbers repeat heavily, so the packed file must come out
  // under a quarter of the text.
  for (int i = 0; i < 20000; ++i) text += "cheat " + std::to_string(i % 313) + " 0200A0FF0012\r\n";
  const std::string input = write("in.txt", text);
  // Both outputs already exist holding old, to show they are replaced.
  const std::string packed = write("packed.lz", "old");
  const std::string unpacked = write("unpacked.txt", "old");
  ASSERT_EQ(run({"lz77", "compress", input, packed}).status, kExitOk);
  EXPECT_LT(read(packed).size(), text.size() / 4);
  ASSERT_EQ(run({"lz77", "decompress", packed, unpacked}).status, kExitOk);
  EXPECT_EQ(read(unpacked), text);
  // Only the three named files remain, so no temporary file is left next to the outputs.
  EXPECT_EQ(files(), (std::vector<std::string>{"in.txt", "packed.lz", "unpacked.txt"}));
}

TEST_F(Lz77Files, BadInputFailsWithOneLineAndLeavesTheOutput) {
  struct Case {
    const char* what;
    const char* verb;
    const char* content;  // nullptr: the input file does not exist
    size_t length;
    std::string err;
  };
  const std::string in = (dir / "in").string();
  // Each malformed header gives the same message. A payload cut short names the file as damaged
  // with the byte counts. Empty input to compress names the file as empty.
  const Case cases[] = {
      {"not LZ77", "decompress", "\x11\x01\x00\x00\x7F" "A", 6, "not an LZ77 payload\n"},
      {"announces nothing", "decompress", "\x10\x00\x00\x00\x7F" "A", 6, "not an LZ77 payload\n"},
      {"shorter than a header", "decompress", "\x10\x01", 2, "not an LZ77 payload\n"},
      {"empty payload file", "decompress", "", 0, "not an LZ77 payload\n"},
      {"payload cut short", "decompress", "\x10\x05\x00\x00\x07" "AB", 7,
       in + " is damaged: its LZ77 payload ends after 2 of 5 bytes\n"},
      {"empty input", "compress", "", 0, in + " is empty: an LZ77 payload holds at least one byte\n"},
  };
  for (const Case& c : cases) {
    write("in", std::string(c.content, c.length));
    // Recreated each round, so every case shows a failure leaves an existing output as it was.
    const std::string out = write("out", "keep me");
    const Outcome r = run({"lz77", c.verb, in, out});
    EXPECT_EQ(r.status, kExitFailure) << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(read(out), "keep me") << c.what;
    // The failure leaves no temporary file either.
    EXPECT_EQ(files(), (std::vector<std::string>{"in", "out"})) << c.what;
  }
}

TEST_F(Lz77Files, MissingInputFailsAndCreatesNoOutput) {
  for (const char* verb : {"compress", "decompress"}) {
    const std::string missing = (dir / "missing").string();
    const Outcome r = run({"lz77", verb, missing, (dir / "out").string()});
    EXPECT_EQ(r.status, kExitFailure) << verb;
    EXPECT_EQ(r.out, "") << verb;
    // rfind(text, 0) == 0 checks that stderr begins with the text; the newline count then shows it
    // is a single line.
    EXPECT_EQ(r.err.rfind("cannot read " + missing, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    // The folder stays empty: no output file is created.
    EXPECT_TRUE(files().empty()) << verb;
  }
}

TEST_F(Lz77Files, UnwritableOutputFails) {
  const std::string input = write("in", "ABC");
  // The parent folders do not exist, so the write must fail with stderr starting cannot write.
  const Outcome r = run({"lz77", "compress", input, (dir / "no" / "such" / "folder" / "out").string()});
  EXPECT_EQ(r.status, kExitFailure);
  EXPECT_EQ(r.err.rfind("cannot write ", 0), 0u) << r.err;
}

TEST_F(Lz77Files, WrongWordsAreUsageErrors) {
  // Too few words, too many words and an unknown verb each print usage text that includes the
  // compress form.
  const std::vector<std::vector<std::string>> cases = {
      {"lz77"},
      {"lz77", "compress", "in"},
      {"lz77", "decompress", "in", "out", "extra"},
      {"lz77", "expand", "in", "out"},
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    EXPECT_EQ(r.status, kExitUsage) << args.size();
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: tovrik-cli lz77 compress IN OUT"), std::string::npos) << r.err;
  }
}

}  // namespace
}  // namespace tovrik::cli
