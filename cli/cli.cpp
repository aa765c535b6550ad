#include "cli/cli.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <map>

#include "platform/qt/qsettings_store.h"
#include "platform/ui.h"

namespace tovrik::cli {
namespace {

std::map<std::string, Command>& registry() {
  static std::map<std::string, Command> commands;
  return commands;
}

class ConsoleUi final : public platform::Ui {
 public:
  ConsoleUi(std::ostream& err, bool yes) : err_(err), yes_(yes) {}

  platform::MessageAnswer messageBox(std::string_view text, std::string_view caption, platform::MessageIcon,
                                     platform::MessageButtons buttons) override {
    err_ << (caption.empty() ? platform::kProgramName : caption) << ": " << text << '\n';
    using platform::MessageAnswer;
    using platform::MessageButtons;
    switch (buttons) {
      case MessageButtons::Ok: return MessageAnswer::Ok;
      case MessageButtons::OkCancel: return yes_ ? MessageAnswer::Ok : MessageAnswer::Cancel;
      case MessageButtons::YesNo: return yes_ ? MessageAnswer::Yes : MessageAnswer::No;
      case MessageButtons::YesNoCancel: return yes_ ? MessageAnswer::Yes : MessageAnswer::Cancel;
      case MessageButtons::RetryCancel: return MessageAnswer::Cancel;
    }
    return MessageAnswer::Cancel;
  }

  // The front end has no event loop: a posted task runs at once.
  void post(std::function<void()> task) override { task(); }

 private:
  std::ostream& err_;
  bool yes_;
};

void printHelp(std::ostream& out) {
  out << "usage: tovrik-cli [GLOBAL OPTIONS] COMMAND [SUBCOMMAND] [ARGS]\n"
         "\n"
         "global options:\n"
         "  --virtual-cartridge DIR  use the virtual cartridge kept in DIR instead of the cable\n"
         "  --trace-reports          write every HID report to stderr\n"
         "  --data-root DIR          the data root (default: the working directory)\n"
         "  --settings FILE          the settings file (default: the user's settings)\n"
         "  --yes                    answer OK to every question (default: Cancel)\n"
         "  --verbose                show the progress line of long transfers\n"
         "\n"
         "commands:\n";
  for (const auto& [word, command] : registry()) {
    // A usage of several lines is indented line by line.
    std::string_view usage = command.usage;
    while (!usage.empty()) {
      const size_t end = usage.find('\n');
      std::string_view line = usage.substr(0, end);
      const bool indented = !line.empty() && line.front() == ' ';
      out << (indented ? "" : "  ") << line << '\n';
      usage.remove_prefix(end == std::string_view::npos ? usage.size() : end + 1);
    }
  }
}

}  // namespace

Context::Context(GlobalOptions opts, std::istream& input, std::ostream& output, std::ostream& error,
                 std::vector<std::string> words)
    : options(std::move(opts)), command(std::move(words)), in(input), out(output), err(error) {}

Context::~Context() = default;

platform::SettingsStore& Context::settings() {
  if (!settings_) settings_ = std::make_unique<platform::QSettingsStore>(options.settingsFile);
  return *settings_;
}

platform::Ui& Context::ui() {
  if (!ui_) ui_ = std::make_unique<ConsoleUi>(err, options.yes);
  return *ui_;
}

std::filesystem::path Context::dataRoot() const {
  if (options.dataRoot) return std::filesystem::absolute(*options.dataRoot);
  return std::filesystem::current_path();
}

int Context::fail(std::string_view message) {
  err << message << '\n';
  return kExitFailure;
}

std::optional<std::string> Arguments::takeOption(std::string_view name) {
  auto it = std::find(words_.begin(), words_.end(), name);
  if (it == words_.end()) return std::nullopt;
  if (it + 1 == words_.end()) throw UsageError(std::string(name) + " needs a value");
  std::string value = *(it + 1);
  words_.erase(it, it + 2);
  return value;
}

bool Arguments::takeFlag(std::string_view name) {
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

std::optional<std::string> Arguments::takeOptional() {
  if (words_.empty()) return std::nullopt;
  std::string word = words_.front();
  words_.erase(words_.begin());
  return word;
}

void Arguments::expectEnd() const {
  if (!words_.empty()) throw UsageError("unexpected argument '" + words_.front() + "'");
}

uint32_t parseNumber(std::string_view text, std::string_view what) {
  int base = 10;
  std::string_view digits = text;
  if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
    base = 16;
    digits.remove_prefix(2);
  }
  uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) {
    throw UsageError(std::string(what) + " must be a number (decimal or 0x hexadecimal): '" + std::string(text) + "'");
  }
  return value;
}

CommandRegistration::CommandRegistration(Command command) {
  std::string word = command.word;
  registry().emplace(std::move(word), std::move(command));
}

int runCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
  GlobalOptions options;
  size_t i = 0;
  auto value = [&](std::string_view name) -> std::optional<std::string> {
    if (i + 1 >= args.size()) {
      err << "tovrik-cli: " << name << " needs a value\n";
      return std::nullopt;
    }
    return args[++i];
  };
  for (; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word == "--help" || word == "-h") {
      printHelp(out);
      return kExitOk;
    }
    if (word.rfind("-", 0) != 0) break;
    if (word == "--trace-reports") {
      options.traceReports = true;
    } else if (word == "--yes") {
      options.yes = true;
    } else if (word == "--verbose") {
      options.verbose = true;
    } else if (word == "--virtual-cartridge" || word == "--data-root" || word == "--settings") {
      auto v = value(word);
      if (!v) return kExitUsage;
      if (word == "--virtual-cartridge") options.virtualCartridge = *v;
      if (word == "--data-root") options.dataRoot = *v;
      if (word == "--settings") options.settingsFile = *v;
    } else {
      err << "tovrik-cli: unknown option '" << word << "' (see tovrik-cli --help)\n";
      return kExitUsage;
    }
  }
  if (i >= args.size()) {
    printHelp(err);
    return kExitUsage;
  }
  auto it = registry().find(args[i]);
  if (it == registry().end()) {
    err << "tovrik-cli: unknown command '" << args[i] << "' (see tovrik-cli --help)\n";
    return kExitUsage;
  }
  const auto first = args.begin() + static_cast<std::ptrdiff_t>(i);
  Context context(std::move(options), in, out, err, std::vector<std::string>(first, args.end()));
  Arguments rest(std::vector<std::string>(first + 1, args.end()));
  try {
    return it->second.run(context, rest);
  } catch (const UsageError& e) {
    err << "tovrik-cli " << it->first << ": " << e.what() << "\nusage: tovrik-cli " << it->second.usage;
    if (!it->second.usage.empty() && it->second.usage.back() != '\n') err << '\n';
    return kExitUsage;
  }
}

}  // namespace tovrik::cli
