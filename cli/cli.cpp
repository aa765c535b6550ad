/*
 * Implements the front end's shared pieces: a console Ui that answers questions from --yes, the
 * per-command Context, the Arguments reader that commands take words from, number parsing, and
 * runCli. runCli reads the global options that stand before the command word with CLI11, checks
 * them, and passes the remaining words and a filled GlobalOptions to runCommand. Context creates
 * its settings store, Ui and progress line on first call and owns them from then on; dataRoot
 * prints its hint at most once per Context.
 */
#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include <CLI/CLI.hpp>

#include "app/data_root.h"
#include "cli/command_tree.h"
#include "cli/progress_line.h"
#include "platform/qt/qsettings_store.h"
#include "platform/ui.h"

#ifndef TOVRIK_VERSION
// Used when the build does not define the version string.
#define TOVRIK_VERSION "unknown"
#endif

namespace tovrik::cli {
namespace {

// Writes every message box to the error stream as "caption: text" and returns an answer at once,
// never reading input.
class ConsoleUi final : public platform::Ui {
 public:
  ConsoleUi(std::ostream& err, bool yes) : err_(err), yes_(yes) {}

  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, platform::MessageIcon,
                                     platform::MessageButtons buttons) override {
    // An empty caption is replaced by the program name.
    err_ << (caption.empty() ? platform::kProgramName : caption) << ": " << text << '\n';
    using platform::MessageAnswer;
    using platform::MessageButtons;
    switch (buttons) {
      case MessageButtons::Ok: return MessageAnswer::Ok;
      // Without --yes each question returns its negative answer and prints one more line saying
      // which answer --yes would give.
      case MessageButtons::OkCancel: return yes_ ? MessageAnswer::Ok : declined(MessageAnswer::Cancel, "Cancel", "OK");
      case MessageButtons::YesNo: return yes_ ? MessageAnswer::Yes : declined(MessageAnswer::No, "No", "Yes");
      case MessageButtons::YesNoCancel:
        return yes_ ? MessageAnswer::Yes : declined(MessageAnswer::Cancel, "Cancel", "Yes");
      // Returned even under --yes: a retry would repeat with no way to answer differently.
      case MessageButtons::RetryCancel: return MessageAnswer::Cancel;
      case MessageButtons::SaveDiscardCancel:
        return yes_ ? MessageAnswer::Save : declined(MessageAnswer::Cancel, "Cancel", "Save");
    }
    // Reached only for a value outside the listed buttons.
    return MessageAnswer::Cancel;
  }

  // The front end has no event loop: a posted task runs at once.
  void post(std::function<void()> task) override { task(); }

 private:
  // Returns `answer` unchanged, so each case can return the call directly.
  platform::MessageAnswer declined(platform::MessageAnswer answer, std::string_view given, std::string_view wanted) {
    err_ << "tovrik-cli: the question was answered " << given << "; give --yes before the command word to answer it "
         << wanted << '\n';
    return answer;
  }

  std::ostream& err_;
  bool yes_;
};

constexpr std::string_view kGlobalOptionsHelp =
    "global options (before the command word; --name=VALUE works as well as --name VALUE):\n"
    "  --virtual-cartridge DIR  use the virtual cartridge kept in DIR instead of the cable\n"
    "  --trace-reports          write every HID report to stderr\n"
    "  --data-root DIR          the data root: saves, web cache, PC cheat database, command log\n"
    "                           (default: $XDG_DATA_HOME/Tovrik, or ~/.local/share/Tovrik)\n"
    "  --settings FILE          the settings file (default: the user's settings)\n"
    "  --yes                    answer OK to every question (default: Cancel)\n"
    "  --verbose                show the progress line of long transfers\n"
    "  --quiet                  no progress display on a terminal\n"
    "  --version                print the version and end\n"
    "  --help, -h               print this page and end\n";

constexpr std::string_view kConventionsHelp =
    "Results, and only results, go to stdout; diagnostics and messages go to stderr. Exit status 0 on\n"
    "success, 1 on a failure, 2 on a usage error, unless a command says more. Questions are answered\n"
    "Cancel unless --yes is given; nothing waits for the keyboard. Numbers are decimal or 0x\n"
    "hexadecimal. A password is read from stdin, never from the command line. After \"--\" every word\n"
    "is an argument, even one that begins with '-'.\n";

}  // namespace

void printProgramHelp(std::ostream& out) {
  out << "usage: tovrik-cli [GLOBAL OPTIONS] COMMAND [SUBCOMMAND] [ARGS]\n"
         "\n"
      << kGlobalOptionsHelp << '\n'
      << kConventionsHelp << '\n'
      << "commands:\n";
  printCommandListing(out);
}

Context::Context(GlobalOptions opts, std::istream& input, std::ostream& output, std::ostream& error,
                 std::vector<std::string> commandPath, CliEnvironment env)
    : options(std::move(opts)),
      path(std::move(commandPath)),
      environment(env),
      in(input),
      out(output),
      err(error) {}

Context::~Context() = default;

platform::SettingsStore& Context::settings() {
  // Opened on first call with settingsFile; when --settings was absent that optional is empty.
  if (!settings_) settings_ = std::make_unique<platform::QSettingsStore>(options.settingsFile);
  return *settings_;
}

platform::Ui& Context::ui() {
  // Reads options.yes once; the Ui keeps that value.
  if (!ui_) ui_ = std::make_unique<ConsoleUi>(err, options.yes);
  return *ui_;
}

std::filesystem::path Context::dataRoot() const {
  // The --data-root path is made absolute against the working directory and, unlike the default
  // root, is not created here.
  if (options.dataRoot) return std::filesystem::absolute(*options.dataRoot);
  const auto root = app::userDataRoot();
  // With no user data root to be found, the working directory serves as the data root.
  if (!root) return std::filesystem::current_path();
  std::error_code ec;
  // Said once a run, before the first use: a library left in the working directory by an
  // earlier version is not the one this command reads.
  if (!dataRootHinted_) {
    dataRootHinted_ = true;
    const auto here = std::filesystem::current_path(ec);
    // For example, an empty ~/.local/share/Tovrik with saves/ in the working directory prints the
    // hint; if the working directory cannot be read, ec is set and no hint is printed.
    if (!ec && here != *root && app::holdsNoFiles(*root) && app::holdsOldLibrary(here)) {
      err << "tovrik-cli: the data root is " << root->string()
          << ", which is empty; the working directory holds saves/ or cheats/pccheats.fcd: give --data-root . "
             "to keep using them\n";
    }
  }
  // The error_code overload reports failure through ec instead of throwing; an existing directory
  // is left as it is.
  std::filesystem::create_directories(*root, ec);
  return *root;
}

cartridge::ProgressDisplay* Context::progress() {
  // Null when stderr is not a terminal or --quiet was given; --verbose is not consulted here.
  if (!environment.progressTerminal || options.quiet) return nullptr;
  if (!progress_) progress_ = std::make_unique<ProgressLine>(err);
  return progress_.get();
}

std::string Context::commandName() const {
  std::string name = "tovrik-cli";
  // For example, path {"cart", "peek"} gives "tovrik-cli cart peek".
  for (const std::string& word : path) name += " " + word;
  return name;
}

// Prints the message as given, without the command-name prefix that warn adds.
int Context::fail(std::string_view message) {
  err << message << '\n';
  return kExitFailure;
}

void Context::warn(std::string_view message) { err << commandName() << ": warning: " << message << '\n'; }

// parsed_ switches takeOption and takeFlag to the declared_ map instead of searching the words.
Arguments::Arguments(std::map<std::string, std::optional<std::string>> options, std::vector<std::string> positionals)
    : words_(std::move(positionals)), parsed_(true), declared_(options.begin(), options.end()) {}

std::optional<std::string> Arguments::takeOption(std::string_view name) {
  if (parsed_) {
    const auto found = declared_.find(name);
    if (found == declared_.end()) throw std::logic_error("the option " + std::string(name) + " was not declared");
    // Clearing the entry makes a second take return nullopt and lets expectEnd treat the option as
    // used. A flag's stored value is an empty string, so takeFlag sees has_value() as true.
    return std::exchange(found->second, std::nullopt);
  }
  // Matches only the exact word, so "--out=FILE" is not found here. For example, words {"a",
  // "--out", "f"} return "f" and leave {"a"}.
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return std::nullopt;
  if (it + 1 == words_.end()) throw UsageError(std::string(name) + " needs a value");
  std::string value = *(it + 1);
  words_.erase(it, it + 2);
  return value;
}

bool Arguments::takeFlag(std::string_view name) {
  if (parsed_) return takeOption(name).has_value();
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return false;
  words_.erase(it);
  return true;
}

std::string Arguments::take(std::string_view what) {
  auto word = takeOptional();
  if (!word) throw UsageError("missing " + std::string(what));
  return *word;
}

// Removes and returns the front word, so positionals come out in their given order.
std::optional<std::string> Arguments::takeOptional() {
  if (words_.empty()) return std::nullopt;
  std::string word = words_.front();
  words_.erase(words_.begin());
  return word;
}

// Built from raw words, declared_ is empty and only leftover words count.
void Arguments::expectEnd() const {
  if (!words_.empty()) throw UsageError("unexpected argument '" + words_.front() + "'");
  // An option given where the command does not take it.
  for (const auto& [name, value] : declared_) {
    if (value) throw UsageError("unexpected option '" + name + "'");
  }
}

uint32_t parseNumber(std::string_view text, std::string_view what) {
  int base = 10;
  std::string_view digits = text;
  // The size check keeps a bare "0x" in base 10, where the 'x' then fails the end check. For
  // example, "0x1F" gives 31.
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  // Rejects empty text, a sign or other stray characters, and any value above 4294967295, which
  // from_chars reports as out of range.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    throw UsageError(std::string(what) + " must be a number (decimal or 0x hexadecimal): '" + std::string(text) + "'");
  }
  return value;
}

int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err,
           const CliEnvironment& environment) {
  // The global options stand before the command word; CLI11 stops at the first other word.
  CLI::App app;
  // prefix_command makes CLI11 stop at the first word that is not an option and leave it, and
  // every word after it, in remaining().
  app.set_help_flag("-h,--help");
  app.prefix_command();
  auto value = [&](const char* name) {
    // Each value option expects one word; when it is repeated, the last one given wins.
    return app.add_option(name)->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  };
  CLI::Option* virtualCartridge = value("--virtual-cartridge");
  CLI::Option* dataRoot = value("--data-root");
  CLI::Option* settings = value("--settings");
  // disable_flag_override makes CLI11 reject a value given to a flag.
  auto flag = [&](const char* name) { return app.add_flag(name)->disable_flag_override(); };
  CLI::Option* traceReports = flag("--trace-reports");
  CLI::Option* yes = flag("--yes");
  CLI::Option* verbose = flag("--verbose");
  CLI::Option* quiet = flag("--quiet");
  CLI::Option* version = flag("--version");
  // A flag takes no value: "--yes=no" is an error, not a yes.
  for (size_t at = 0; at < args.size(); ++at) {
    const std::string& word = args[at];
    if (word == "--" || word.empty() || word[0] != '-') break;
    const size_t equals = word.find('=');
    const CLI::Option* option = app.get_option_no_throw(word.substr(0, equals));
    if (!option) continue;
    const bool isFlag = option->get_items_expected_max() == 0;
    if (isFlag && equals != std::string::npos) {
      err << "tovrik-cli: " << word.substr(0, equals) << " takes no value (see tovrik-cli --help)\n";
      return kExitUsage;
    }
    if (!isFlag && equals == std::string::npos) ++at;  // its value
  }
  // CLI11's vector overload of parse takes its words in reverse order.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    printProgramHelp(out);
    return kExitOk;
  } catch (const CLI::ArgumentMismatch& e) {
    // Words run out only after an option that takes a value; otherwise a flag was given one.
    const bool valueMissing = !args.empty() && app.get_option_no_throw(args.back()) != nullptr;
    err << "tovrik-cli: " << (valueMissing ? args.back() + " needs a value" : std::string(e.what())) << '\n';
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    err << "tovrik-cli: " << e.what() << " (see tovrik-cli --help)\n";
    return kExitUsage;
  }
  std::vector<std::string> words = app.remaining();
  // A leading "--" is dropped so the command word comes first.
  if (!words.empty() && words.front() == "--") words.erase(words.begin());
  // A dash word left over when no "--" appears anywhere in args is a global option CLI11 did not
  // know.
  if (!words.empty() && words.front().size() > 1 && words.front()[0] == '-' &&
      std::find(args.begin(), args.end(), "--") == args.end()) {
    err << "tovrik-cli: unknown option '" << words.front() << "' (see tovrik-cli --help)\n";
    return kExitUsage;
  }
  // --version is honoured only after the options parsed, and wins over a missing command word.
  if (version->count() > 0) {
    out << "tovrik-cli " << TOVRIK_VERSION << '\n';
    return kExitOk;
  }
  if (words.empty()) {
    // With no command word, the help page goes to stderr and the exit status is 2.
    printProgramHelp(err);
    return kExitUsage;
  }
  GlobalOptions options;
  // TakeLast already keeps one value, so back() is the last one given.
  auto last = [](CLI::Option* option) { return option->results().back(); };
  if (virtualCartridge->count() > 0) options.virtualCartridge = last(virtualCartridge);
  if (dataRoot->count() > 0) options.dataRoot = last(dataRoot);
  if (settings->count() > 0) options.settingsFile = last(settings);
  options.traceReports = traceReports->count() > 0;
  options.yes = yes->count() > 0;
  options.verbose = verbose->count() > 0;
  options.quiet = quiet->count() > 0;
  // The flags become booleans by count; value options stay empty unless given.
  return runCommand(words, std::move(options), in, out, err, environment);
}

}  // namespace tovrik::cli
