/*
 * Checks the front end's shared machinery. Help goes to stdout with status kExitOk, and a
 * malformed command line fails with kExitUsage and writes only to stderr. parseNumber takes
 * decimal or 0x/0X hexadecimal within 32 bits. Arguments hands out options, flags and positional
 * words in any order. Every run goes through runCliCapturing, so stdout, stderr and the status are
 * compared as a script would see them.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

using Outcome = testing::CliOutcome;

Outcome run(const std::vector<std::string>& args) {
  return testing::runCliCapturing(args);
}

TEST(CliFramework, HelpGoesToStdoutAndSucceeds) {
  const Outcome r = run({"--help"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_NE(r.out.find("usage: tovrik-cli [GLOBAL OPTIONS] COMMAND"), std::string::npos);
  EXPECT_TRUE(r.err.empty());
  // Every line of every command's usage stands indented under "commands:".
  const size_t commands = r.out.find("commands:\n");
  ASSERT_NE(commands, std::string::npos);
  // Skipping 10 characters steps past "commands:\n" itself, so the first line read is the first
  // usage line under the heading.
  std::istringstream lines(r.out.substr(commands + 10));
  // rfind with position 0 matches only at the start of the line, so each line must begin with two
  // spaces; an empty line fails too, because rfind then returns npos.
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
}

TEST(CliFramework, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {},                                   // no command
      {"no-such-command"},                  // unknown command
      {"--no-such-option", "expr", "1"},    // unknown global option
      {"--settings"},                       // option without its value
  };
  for (const auto& args : cases) {
    const Outcome r = run(args);
    // An empty case has no first word to name in the failure message, hence the "(none)" label.
    EXPECT_EQ(r.status, kExitUsage) << (args.empty() ? "(none)" : args[0]);
    EXPECT_TRUE(r.out.empty());
    EXPECT_FALSE(r.err.empty());
  }
}

TEST(CliFramework, NumbersAreDecimalOrHexadecimal) {
  EXPECT_EQ(parseNumber("4096", "LEN"), 4096u);
  EXPECT_EQ(parseNumber("0x08000000", "ADDR"), 0x08000000u);
  EXPECT_EQ(parseNumber("0XfF", "ADDR"), 0xFFu);
  // The rejected forms are empty text, a bare prefix, trailing letters, a sign, a value just above
  // 32 bits, and a word.
  for (const char* bad : {"", "0x", "12abc", "-1", "0x100000000", "ten"}) {
    EXPECT_THROW(parseNumber(bad, "LEN"), UsageError) << bad;
  }
}

TEST(CliFramework, ArgumentsTakeOptionsWhereverTheyStand) {
  // takeOption removes both the option and its value, so the positional words left are IN and OUT,
  // in their order.
  Arguments args({"IN", "--counts", "one", "OUT", "--force"});
  EXPECT_EQ(args.takeOption("--counts"), "one");
  EXPECT_TRUE(args.takeFlag("--force"));
  // A flag is used up when taken, so asking for it again reports it absent.
  EXPECT_FALSE(args.takeFlag("--force"));
  EXPECT_EQ(args.take("IN"), "IN");
  EXPECT_EQ(args.take("OUT"), "OUT");
  EXPECT_NO_THROW(args.expectEnd());
  // Once every word has been taken, asking for another required word is a usage error rather than
  // an empty result.
  EXPECT_THROW(args.take("FILE"), UsageError);
  Arguments dangling({"--counts"});
  EXPECT_THROW(dangling.takeOption("--counts"), UsageError);
  Arguments surplus({"extra"});
  EXPECT_THROW(surplus.expectEnd(), UsageError);
}

}  // namespace
}  // namespace tovrik::cli
