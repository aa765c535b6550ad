#pragma once
// tovrik-cli: one front end over the core for scripts and checks.
//   tovrik-cli [GLOBAL OPTIONS] COMMAND [SUBCOMMAND] [ARGS]
// Results, and only results, go to stdout; diagnostics and message boxes go to stderr.
// Exit status 0 on success, 1 on a failure, 2 on a usage error (a command with more outcomes
// says which status each gets). Each command lives in a file of its own (cli/*_commands.cpp)
// and registers itself with a static CommandRegistration (cli/command_tree.h); CLI11 reads the
// global options and each command's options.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::platform {
class SettingsStore;
class Ui;
}  // namespace tovrik::platform

namespace tovrik::cartridge {
class ProgressDisplay;
}

namespace tovrik::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

struct GlobalOptions {
  std::optional<std::filesystem::path> virtualCartridge;  // --virtual-cartridge DIR
  bool traceReports = false;                              // --trace-reports
  std::optional<std::filesystem::path> dataRoot;          // --data-root DIR
  std::optional<std::filesystem::path> settingsFile;      // --settings FILE
  bool yes = false;                                       // --yes: questions are answered OK
  bool verbose = false;                                   // --verbose: the console progress line
  bool quiet = false;                                     // --quiet: no progress display
};

// What the front end knows of the process it runs in.
struct CliEnvironment {
  // stderr is a terminal: long transfers draw their progress display there.
  bool progressTerminal = false;
};

class Context {
 public:
  Context(GlobalOptions options, std::istream& in, std::ostream& out, std::ostream& err,
          std::vector<std::string> path = {}, CliEnvironment environment = {});
  ~Context();

  const GlobalOptions options;
  // The command that runs ("cart", "peek").
  const std::vector<std::string> path;
  const CliEnvironment environment;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  // The settings store: the user's own, or the file of --settings. Opened on first use.
  platform::SettingsStore& settings();
  // Message boxes to stderr (caption first); questions answered Cancel unless --yes, and then
  // one more line saying how to answer OK.
  platform::Ui& ui();
  // --data-root, or the user's data folder ($XDG_DATA_HOME/Tovrik), made when missing. The
  // first use says once on stderr when that folder is empty and the working directory holds a
  // library of the layout earlier versions kept there.
  std::filesystem::path dataRoot() const;
  // The progress display of long transfers on stderr, or null (not a terminal, or --quiet).
  cartridge::ProgressDisplay* progress();
  // "tovrik-cli cart peek": the command as messages name it.
  std::string commandName() const;

  // A one-line error on stderr; returns kExitFailure so a command can `return ctx.fail(...)`.
  int fail(std::string_view message);
  // A one-line warning on stderr, "tovrik-cli cart peek: warning: ...".
  void warn(std::string_view message);

 private:
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::Ui> ui_;
  std::unique_ptr<cartridge::ProgressDisplay> progress_;
  mutable bool dataRootHinted_ = false;
};

// A usage error inside a command: runCli prints it with the command's usage and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments of a command, taken one by one by the command. Built from the raw words (options
// found wherever they stand), or from what the parser read: the options and flags the command
// declared, and the other words in order. A command that takes an option it did not declare is
// a programming error (std::logic_error), so the declaration and the code cannot drift apart.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}
  Arguments(std::map<std::string, std::optional<std::string>> options, std::vector<std::string> positionals);

  // Removes "--name VALUE" and returns VALUE; a missing VALUE is a usage error.
  std::optional<std::string> takeOption(std::string_view name);
  // Removes "--name" and says whether it was there.
  bool takeFlag(std::string_view name);
  // The next positional word (a usage error naming `what` when there is none).
  std::string take(std::string_view what);
  std::optional<std::string> takeOptional();
  // A usage error when any word is left (an unknown option or a surplus argument).
  void expectEnd() const;
  bool empty() const { return words_.empty(); }
  const std::vector<std::string>& rest() const { return words_; }

 private:
  std::vector<std::string> words_;
  bool parsed_ = false;
  // Parsed: every declared option or flag, with its value when it was given (a flag's value is
  // empty).
  std::map<std::string, std::optional<std::string>, std::less<>> declared_;
};

// A C integer literal: decimal or 0x hexadecimal (a usage error naming `what` otherwise).
uint32_t parseNumber(std::string_view text, std::string_view what);

// The whole front end, for main() and for tests.
int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment = {});

}  // namespace tovrik::cli
