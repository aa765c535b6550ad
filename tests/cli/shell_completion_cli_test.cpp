// The completion scripts as the shells run them: bash's completion function called on partial
// command lines the way bash calls it, fish's completions asked for as a user's Tab does, and
// zsh's script read by zsh.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_tree.h"
#include "cli/shell_completion.h"
#include "tests/cli/cli_test_support.h"

namespace tovrik::cli {
namespace {

using Words = std::vector<std::string>;

std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The lines a command prints on stdout, and its exit status.
struct ShellRun {
  int status;
  std::vector<std::string> lines;
};

ShellRun runCommand(const std::string& command) {
  ShellRun run{-1, {}};
  FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return run;
  std::string text;
  char buffer[4096];
  for (size_t got; (got = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, got);
  run.status = pclose(pipe);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) run.lines.push_back(line);
  return run;
}

class ShellCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "completion-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    for (auto [shell, name] : {std::pair{CompletionShell::Bash, "tovrik-cli.bash"},
                               std::pair{CompletionShell::Zsh, "_tovrik-cli"},
                               std::pair{CompletionShell::Fish, "tovrik-cli.fish"}}) {
      std::ofstream out(folder / name);
      writeCompletionScript(out, shell);
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // What bash offers for the command line `words`, whose last word is the one being typed.
  std::vector<std::string> bashOffers(const Words& words) {
    std::string array;
    for (const std::string& word : words) array += " " + shellQuoted(word);
    const std::string script = "source " + shellQuoted((folder / "tovrik-cli.bash").string()) +
                               "; COMP_WORDS=(tovrik-cli" + array + "); COMP_CWORD=" + std::to_string(words.size()) +
                               "; _tovrik_cli; printf '%s\\n' \"${COMPREPLY[@]}\"";
    ShellRun run = runCommand("bash --norc --noprofile -c " + shellQuoted(script));
    EXPECT_EQ(run.status, 0) << script;
    std::erase(run.lines, "");
    std::sort(run.lines.begin(), run.lines.end());
    return run.lines;
  }

  std::filesystem::path folder;
};

TEST_F(ShellCompletion, BashOffersTheWordsThatMayStandAtEachPlace) {
  std::filesystem::create_directories(folder / "data-folder");
  std::ofstream(folder / "data-file") << "x";
  const std::string stem = (folder / "data-").string();
  const struct {
    Words words;
    std::vector<std::string> offered;
  } cases[] = {
      {{"sa"}, {"saves"}},
      {{"saves", "ex"}, {"export"}},
      {{"saves", ""}, {"--help", "export", "help", "import", "list"}},
      // Global options stand before the command word, with their values.
      {{"--data-root", "/d", "--yes", "saves", "im"}, {"import"}},
      {{"--ver"}, {"--verbose", "--version"}},
      {{"saves", "export", "G/s", "out.sav", "--"}, {"--clock", "--help", "--swap-eeprom-blocks"}},
      {{"cheats", "export", "--counts", ""}, {"one", "two"}},
      // A DIR takes folders only; a leaf's arguments take any file.
      {{"--data-root", stem}, {stem + "folder"}},
      {{"saves", "export", stem}, {stem + "file", stem + "folder"}},
      {{"completion", ""}, {"--help", "bash", "fish", "zsh"}},
  };
  for (const auto& c : cases) EXPECT_EQ(bashOffers(c.words), c.offered) << c.words.back();
}

// Every command of the tree, and only those, is offered where a command word may stand.
TEST_F(ShellCompletion, BashOffersEveryCommandOfTheTree) {
  std::vector<std::string> commands{"help"};
  for (const CommandSpec* command : allCommands()) {
    if (command->path.size() == 1) commands.push_back(command->path.front());
  }
  std::sort(commands.begin(), commands.end());
  std::vector<std::string> words = bashOffers({""});
  std::erase_if(words, [](const std::string& word) { return word.starts_with("-"); });
  EXPECT_EQ(words, commands);
}

TEST_F(ShellCompletion, FishCompletesAsATabWouldAndZshReadsItsScript) {
  const std::string source = "source " + shellQuoted((folder / "tovrik-cli.fish").string()) + "; ";
  const ShellRun fish = runCommand("fish --no-config -c " +
                              shellQuoted(source + "complete -C 'tovrik-cli saves ex'; complete -C 'tovrik-cli saves "
                                                   "export a b --c'"));
  ASSERT_EQ(fish.status, 0);
  ASSERT_EQ(fish.lines.size(), 2u);
  EXPECT_EQ(fish.lines[0].substr(0, fish.lines[0].find('\t')), "export");
  EXPECT_EQ(fish.lines[1].substr(0, fish.lines[1].find('\t')), "--clock");

  EXPECT_EQ(runCommand("zsh -n " + shellQuoted((folder / "_tovrik-cli").string())).status, 0);
}

TEST(CompletionCommand, PrintsTheScriptOfTheShellNamedAndRefusesOthers) {
  const auto bash = testing::runCliCapturing({"completion", "bash"});
  EXPECT_EQ(bash.status, kExitOk) << bash.err;
  EXPECT_NE(bash.out.find("complete -o filenames -F _tovrik_cli tovrik-cli\n"), std::string::npos);
  const auto other = testing::runCliCapturing({"completion", "tcsh"});
  EXPECT_EQ(other.status, kExitUsage);
  EXPECT_EQ(other.out, "");
}

}  // namespace
}  // namespace tovrik::cli
