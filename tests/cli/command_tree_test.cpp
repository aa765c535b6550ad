// The command line as CLI11 reads it: the forms it gained beside the old ones, help at every
// level, --version, usage errors that name their command, the hint after a Cancel, and every
// command's help page agreeing with the options it declares.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "cheats/cheat_image.h"
#include "cli/cli.h"
#include "cli/command_tree.h"
#include "tests/cli/cli_test_support.h"
#include "fakes/test_folder.h"

namespace tovrik::cli {
namespace {

namespace fs = std::filesystem;
using Outcome = testing::CliOutcome;
using Words = std::vector<std::string>;

// Gives each test a fresh folder with a data subfolder. The tests read an absent cart folder as a
// sign that no command opened the cartridge.
class CommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    root = testing::perTestFolder("tovrik-command-line");
    fs::remove_all(root);
    fs::create_directories(root / "data");
  }
  void TearDown() override { fs::remove_all(root); }

  // With a settings file and a virtual cartridge of the test's own.
  Outcome run(Words words) {
    // Global options come first, so the settings and the virtual cartridge are fixed before the
    // command words; a test that needs a data root passes --data-root itself.
    Words args{"--settings", (root / "settings.conf").string(), "--virtual-cartridge", (root / "cart").string()};
    args.insert(args.end(), words.begin(), words.end());
    return testing::runCliCapturing(args);
  }
  std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A missing file reads as empty, so a case that writes no file compares equal before and
    // after.
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path root;
};

// Each new form does what the old form beside it does.
TEST_F(CommandLine, NewFormsDoWhatTheOldOnesDo) {
  const std::string data = (root / "data").string();
  const std::string out = (root / "peek.bin").string();
  const std::string xml = (root / "a.xml").string();
  const std::string image = (root / "db.fcd").string();
  std::ofstream(xml) << "<A>text</A>";
  fs::create_directories(root / "data" / "saves" / "GAME");
  // A stray text file in a save group gives saves list a damaged save to print.
  std::ofstream(root / "data" / "saves" / "GAME" / "notes.txt") << "listed as a damaged save";
  std::vector<uint8_t> bytes;
  const std::vector<cheats::CheatImageGame> games = {{"Game", {{"Lives", {{0x02000000, 9}}}}}};
  // One game with one cheat at one address, built into a cheat database image for the cheats
  // export case.
  ASSERT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::OneByte, bytes));
  std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), long(bytes.size()));
  struct Case {
    const char* what;
    Words old;
    Words gained;
  } cases[] = {
      {"a global option's value after =", {"--data-root", data, "saves", "list"}, {"--data-root=" + data, "saves", "list"}},
      {"an option's value after =", {"cart", "peek", "0x080000C4", "4", "--out", out}, {"cart", "peek", "--out=" + out, "0x080000C4", "4"}},
      {"options before the arguments", {"xml", xml, "A", "--fragment"}, {"xml", "--fragment", xml, "A"}},
      {"a group's option before its subcommand", {"cheats", "export", image, "--counts", "one"},
       {"cheats", "--counts=one", "export", image}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The file is removed before each form, so a leftover from the old form cannot pass as the new
    // form's output.
    fs::remove(out);
    const Outcome before = run(c.old);
    const std::string beforeFile = readFile(out);
    fs::remove(out);
    const Outcome after = run(c.gained);
    EXPECT_EQ(after.status, before.status) << after.err;
    EXPECT_EQ(after.out, before.out);
    EXPECT_EQ(after.err, before.err);
    EXPECT_EQ(readFile(out), beforeFile);
    // Two equal failures would also match, so each old form must itself succeed.
    EXPECT_EQ(before.status, kExitOk) << before.err;
    // A case must print or write something, otherwise the comparisons prove nothing.
    EXPECT_FALSE(before.out.empty() && beforeFile.empty()) << "the case shows something";
  }
}

TEST_F(CommandLine, AfterTwoDashesEveryWordIsAnArgument) {
  // A save named "-mine" and one named "--comment": without "--" both would be options.
  for (const std::string name : {"-mine", "--comment"}) {
    // Without "--" the name reads as an option, and the command is a usage error.
    const Outcome refused = run({"--data-root", (root / "data").string(), "cart", "save", "backup", name});
    EXPECT_EQ(refused.status, kExitUsage) << name;
    const Outcome r = run({"--data-root", (root / "data").string(), "cart", "save", "backup", "--", name});
    EXPECT_EQ(r.status, kExitOk) << r.err;
    // The output is the backup's path plus a newline. Dropping the last character leaves the path,
    // whose file name is the save name plus ".qbk".
    EXPECT_EQ(fs::path(r.out.substr(0, r.out.size() - 1)).filename(), name + ".qbk");
  }
}

TEST_F(CommandLine, UsageErrorsNameTheCommandAndItsForms) {
  struct Case {
    Words words;
    std::string first;  // the error's line
    std::string usage;  // a line of the usage after it
  } cases[] = {
      {{"cart", "peek", "0x0"}, "tovrik-cli cart peek: missing LEN\n", "tovrik-cli cart peek ADDR LEN [--out FILE]\n"},
      {{"cart", "peek", "0", "4", "--bogus"}, "tovrik-cli cart peek: unknown option '--bogus'\n", "tovrik-cli cart crc ADDR LEN\n"},
      {{"cart", "peek", "0", "4", "--out"}, "tovrik-cli cart peek: --out needs a value\n", "see tovrik-cli help cart peek\n"},
      {{"cart", "peek", "0", "4", "--out", "a", "--out=b"}, "tovrik-cli cart peek: --out is given more than once\n", ""},
      {{"cart", "save", "backup"}, "tovrik-cli cart save backup: missing NAME\n", "usage: tovrik-cli cart save backup NAME"},
      {{"cart", "save", "bogus"}, "tovrik-cli cart save: unknown subcommand 'bogus'\n", "tovrik-cli cart save restore FILE|GROUP/NAME\n"},
      {{"cart", "save", "info", "--force"}, "tovrik-cli cart save info: unknown option '--force'\n", ""},
      {{"cart", "--force=x"}, "tovrik-cli cart: unknown subcommand '--force=x'\n", "tovrik-cli cart peek ADDR LEN"},
      {{"help", "cart", "bogus"}, "tovrik-cli: no command 'cart bogus' to describe\n", ""},
      {{"sim", "fault", "clear", "--to-pc"}, "tovrik-cli sim fault: unexpected option '--to-pc'\n", ""},
      {{"saves", "list", "--paths=no"}, "tovrik-cli saves list: --paths takes no value\n", ""},
      {{"--yes=no", "saves", "list"}, "tovrik-cli: --yes takes no value", ""},
  };
  // The error line must start stderr, the usage fragment may follow anywhere, and stdout stays
  // empty. An empty usage string always matches, because find of "" returns 0.
  for (const Case& c : cases) {
    const Outcome r = run(c.words);
    EXPECT_EQ(r.status, kExitUsage) << c.first;
    EXPECT_EQ(r.out, "") << c.first;
    EXPECT_EQ(r.err.substr(0, c.first.size()), c.first) << r.err;
    EXPECT_NE(r.err.find(c.usage), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(root / "cart")) << "nothing was opened: " << c.first;
  }
}

// "help" and "--help" answer with one page per command, on stdout.
TEST_F(CommandLine, HelpAtEveryLevelAnswersTheSame) {
  // Each inner list holds forms that must print the same page. Its first form also sets the
  // expectations of status kExitOk, empty stderr and a non-empty page.
  const std::vector<std::vector<Words>> forms = {
      {{"--help"}, {"-h"}, {"help"}},
      {{"cart", "--help"}, {"cart", "-h"}, {"cart", "help"}, {"help", "cart"}},
      {{"cart", "save", "--help"}, {"cart", "save", "help"}, {"cart", "help", "save"}, {"help", "cart", "save"}},
      {{"cart", "save", "backup", "--help"}, {"cart", "save", "backup", "-h"}, {"cart", "save", "help", "backup"},
       {"help", "cart", "save", "backup"}, {"cart", "save", "backup", "NAME", "--help"}},
      {{"online", "--help"}, {"online", "help"}},
      {{"saves", "--help"}, {"saves", "help"}},
      {{"cheats", "--counts", "one", "--help"}, {"cheats", "help"}},
      {{"help", "expr"}},
  };
  for (const auto& equal : forms) {
    const Outcome first = run(equal.front());
    EXPECT_EQ(first.status, kExitOk) << equal.front().front();
    EXPECT_EQ(first.err, "");
    EXPECT_FALSE(first.out.empty());
    for (const Words& words : equal) {
      const Outcome r = run(words);
      EXPECT_EQ(r.status, kExitOk);
      EXPECT_EQ(r.out, first.out) << words.front() << " " << words.back();
    }
  }
  // A page begins with its command; a group's lists every form below it.
  EXPECT_EQ(run({"cart", "save", "backup", "--help"}).out.rfind("cart save backup NAME [--comment TEXT]\n", 0), 0u);
  const std::string save = run({"cart", "save", "help"}).out;
  for (const char* form : {"  cart save backup NAME [--comment TEXT]\n", "  cart save info [--chip]\n",
                           "  cart save restore FILE|GROUP/NAME\n"}) {
    EXPECT_NE(save.find(form), std::string::npos) << form;
  }
  // expr takes every word as its text, "--help" too.
  EXPECT_EQ(run({"expr", "--help"}).status, kExitFailure);
  EXPECT_FALSE(fs::exists(root / "cart"));
}

TEST_F(CommandLine, EveryLeafPageGivesItsExitStatusesAndDeclaresWhatItsUsageNames) {
  // Matches any long option word in a usage string, such as --out or --comment.
  const std::regex optionWord("--[a-z][a-z-]*");
  // Every node's help page must succeed. Only nodes with a run action are checked further, for
  // their exit statuses and options.
  for (const CommandSpec* node : allCommands()) {
    std::string name;
    // Joins the path words with spaces, so {cart, save, backup} gives "cart save backup"; the
    // result only labels failures.
    for (const auto& word : node->path) name += (name.empty() ? "" : " ") + word;
    Words words = node->path;
    words.insert(words.begin(), "help");
    const Outcome r = run(words);
    EXPECT_EQ(r.status, kExitOk) << name;
    if (!node->run) continue;
    EXPECT_NE(r.out.find("Exit status: 0 "), std::string::npos) << name;
    std::set<std::string> named, declared;
    for (auto it = std::sregex_iterator(node->usage.begin(), node->usage.end(), optionWord); it != std::sregex_iterator();
         ++it) {
      named.insert(it->str());
    }
    for (const OptionSpec& option : node->options) declared.insert(option.name);
    // As sets, order and repeats do not matter. An option named in the usage but not declared, or
    // declared but not named, fails the check.
    EXPECT_EQ(named, declared) << name;
  }
}

TEST_F(CommandLine, TheSaveTypesAreNamedWhereASaveTypeIsGiven) {
  // Both commands that take a save type must print the same table of types and chip ids.
  for (const Words& words : {Words{"help", "sim", "insert-game"}, Words{"help", "cart", "save", "restore"}}) {
    const std::string page = run(words).out;
    for (const char* line : {"  0  no save memory\n", "  1  64K SRAM        65536 bytes\n", "  3  4K EEPROM       512 bytes\n",
                             "  6  1M FLASH        131072 bytes\n", "up to 255 is accepted: the cartridge then reports an unidentified type",
                             "0x321B Panasonic MN63F805MNP", "0xC209 MACRONIX MX29L010TC"}) {
      EXPECT_NE(page.find(line), std::string::npos) << words.back() << ": " << line << "\n" << page;
    }
  }
}

TEST_F(CommandLine, VersionIsTheProgramsVersion) {
  const Outcome r = run({"--version"});
  EXPECT_EQ(r.status, kExitOk);
  EXPECT_TRUE(std::regex_match(r.out, std::regex("tovrik-cli [0-9]+\\.[0-9]+\\.[0-9]+\n"))) << r.out;
  EXPECT_EQ(r.err, "");
}

// A question answered Cancel says how to answer it OK; with --yes nothing more is said.
TEST_F(CommandLine, ACancelledQuestionSaysHowToAnswerOk) {
  const std::string data = (root / "data").string();
  // The first backup creates the save, so the second one has to ask before overwriting it.
  ASSERT_EQ(run({"--data-root", data, "cart", "save", "backup", "keep"}).status, kExitOk);
  const Outcome kept = run({"--data-root", data, "cart", "save", "backup", "keep"});
  // Without --yes the question is answered Cancel, and the command fails with kExitFailure.
  EXPECT_EQ(kept.status, kExitFailure);
  EXPECT_NE(kept.err.find("Warning: A save with this name already exists\nOK to Overwrite?\n"
                          "tovrik-cli: the question was answered Cancel; give --yes before the command word to answer it OK\n"),
            std::string::npos)
      << kept.err;
  const Outcome replaced = run({"--yes", "--data-root", data, "cart", "save", "backup", "keep"});
  EXPECT_EQ(replaced.status, kExitOk) << replaced.err;
  // With --yes no hint is printed, so "--yes" does not appear anywhere in stderr.
  EXPECT_EQ(replaced.err.find("--yes"), std::string::npos) << replaced.err;
}

}  // namespace
}  // namespace tovrik::cli
