#pragma once
// tovrik-cli: one front end over the core for scripts and checks.
//   tovrik-cli [GLOBAL OPTIONS] COMMAND [SUBCOMMAND] [ARGS]
// Results, and only results, go to stdout; diagnostics and message boxes go to stderr.
// Exit status 0 on success, 1 on a failure, 2 on a usage error (a command with more outcomes
// says which status each gets). Each command word lives in a file of its own (cli/*_commands.cpp)
// and registers itself with a static CommandRegistration.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <iosfwd>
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
};

class Context {
 public:
  Context(GlobalOptions options, std::istream& in, std::ostream& out, std::ostream& err,
          std::vector<std::string> command = {});
  ~Context();

  const GlobalOptions options;
  // The command line after the global options ("cart", "peek", "0x08000000", "4").
  const std::vector<std::string> command;
  std::istream& in;
  std::ostream& out;
  std::ostream& err;

  // The settings store: the user's own, or the file of --settings. Opened on first use.
  platform::SettingsStore& settings();
  // Message boxes to stderr (caption first); questions answered Cancel unless --yes.
  platform::Ui& ui();
  // --data-root, or the working directory.
  std::filesystem::path dataRoot() const;

  // A one-line error on stderr; returns kExitFailure so a command can `return ctx.fail(...)`.
  int fail(std::string_view message);

 private:
  std::unique_ptr<platform::SettingsStore> settings_;
  std::unique_ptr<platform::Ui> ui_;
};

// A usage error inside a command: runCli prints it with the command's usage and exits 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The arguments after the command word, with helpers that take options out of them.
class Arguments {
 public:
  explicit Arguments(std::vector<std::string> words) : words_(std::move(words)) {}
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
};

// A C integer literal: decimal or 0x hexadecimal (a usage error naming `what` otherwise).
uint32_t parseNumber(std::string_view text, std::string_view what);

struct Command {
  std::string word;     // "cheats", "cart", ...
  std::string usage;    // lines shown by --help, each "COMMAND ..." without the program name
  std::function<int(Context&, Arguments&)> run;
};

struct CommandRegistration {
  explicit CommandRegistration(Command command);
};

// The whole front end, for main() and for tests.
int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace tovrik::cli
