#include "cli/command_tree.h"

#include <algorithm>
#include <map>
#include <ostream>

#include <CLI/CLI.hpp>

#include "platform/qt/qsettings_store.h"

namespace tovrik::cli {
namespace {

using Path = std::vector<std::string>;

std::map<Path, CommandSpec>& registry() {
  static std::map<Path, CommandSpec> nodes;
  return nodes;
}

std::string joined(const Path& path) {
  std::string text;
  for (const std::string& word : path) text += (text.empty() ? "" : " ") + word;
  return text;
}

bool isGroup(const CommandSpec& node) { return !node.run; }

bool startsWith(const Path& path, const Path& prefix) {
  return path.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

// "cart save backup NAME [--comment TEXT]"
std::string fullUsage(const CommandSpec& node) {
  return joined(node.path) + (node.usage.empty() ? "" : " " + node.usage);
}

// The leaves below `path` (or the leaf itself), sorted by path.
std::vector<const CommandSpec*> leavesUnder(const Path& path) {
  std::vector<const CommandSpec*> leaves;
  for (const auto& [nodePath, node] : registry()) {
    if (!isGroup(node) && startsWith(nodePath, path)) leaves.push_back(&node);
  }
  return leaves;
}

void printIndented(std::ostream& out, std::string_view text, std::string_view indent) {
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    out << (line.empty() ? "" : indent) << line << '\n';
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
}

// A word that stands for an option: "-x", "--name", but not "-" and not a negative number.
bool looksLikeOption(std::string_view word) {
  return word.size() > 1 && word[0] == '-' && !(word[1] >= '0' && word[1] <= '9');
}

// The name of an option word: "--out" of "--out=FILE".
std::string optionName(std::string_view word) { return std::string(word.substr(0, word.find('='))); }

const OptionSpec* findOption(const CommandSpec& node, std::string_view name) {
  for (const OptionSpec& option : node.options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

// The subcommands right below a group, a group among them as its own one form.
std::vector<const CommandSpec*> childrenOf(const Path& path) {
  std::vector<const CommandSpec*> children;
  for (const auto& [nodePath, node] : registry()) {
    if (nodePath.size() == path.size() + 1 && startsWith(nodePath, path)) children.push_back(&node);
  }
  return children;
}

// A usage error of `node`: its line, then the forms of the commands beside it.
int usageError(std::ostream& err, const CommandSpec* node, const Path& path, std::string_view message) {
  err << "tovrik-cli" << (path.empty() ? "" : " " + joined(path)) << ": " << message << '\n';
  if (!node) {
    err << "see tovrik-cli --help\n";
    return kExitUsage;
  }
  // A leaf below a group shows the forms of its group, so that a wrong subcommand word is seen
  // too; a group shows its own.
  Path shown = node->path;
  if (!isGroup(*node) && shown.size() > 1) shown.pop_back();
  const auto forms = shown.size() == node->path.size() && !isGroup(*node) ? std::vector<const CommandSpec*>{node}
                                                                          : childrenOf(shown);
  for (size_t i = 0; i < forms.size(); ++i) {
    err << (i == 0 ? "usage: " : "       ") << "tovrik-cli " << fullUsage(*forms[i]) << '\n';
  }
  err << "see tovrik-cli help " << joined(node->path) << '\n';
  return kExitUsage;
}

struct UsageFault {
  std::string message;
};

// The words of a leaf as CLI11 reads them against its declared options.
Arguments readLeafWords(const CommandSpec& leaf, const std::vector<std::string>& words, bool& helpAsked) {
  helpAsked = false;
  if (leaf.raw) return Arguments(words);
  CLI::App app;
  app.set_help_flag("-h,--help");
  app.allow_extras();
  std::vector<std::pair<const OptionSpec*, CLI::Option*>> declared;
  for (const OptionSpec& option : leaf.options) {
    // A flag takes no value: "--force=no" is an error, not a force.
    CLI::Option* added = option.value.empty()
                             ? app.add_flag(option.name)->disable_flag_override()
                             : app.add_option(option.name)
                                   ->expected(1)
                                   ->type_name(option.value)
                                   ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    declared.emplace_back(&option, added);
  }
  for (const std::string& word : words) {
    if (word == "--") break;
    const OptionSpec* option = word.find('=') == std::string::npos ? nullptr : findOption(leaf, optionName(word));
    if (option && option->value.empty()) throw UsageFault{option->name + " takes no value"};
  }
  std::vector<std::string> reversed(words.rbegin(), words.rend());
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    helpAsked = true;
    return Arguments(std::vector<std::string>{});
  } catch (const CLI::ArgumentMismatch& e) {
    // Words run out only after an option that takes a value.
    const std::string last = words.empty() ? "" : optionName(words.back());
    const OptionSpec* option = findOption(leaf, last);
    if (option && !option->value.empty()) throw UsageFault{last + " needs a value"};
    throw UsageFault{e.what()};
  } catch (const CLI::ParseError& e) {
    throw UsageFault{e.what()};
  }
  std::map<std::string, std::optional<std::string>> options;
  for (const auto& [option, parsed] : declared) {
    const size_t given = option->value.empty() ? parsed->count() : parsed->results().size();
    if (given > 1) throw UsageFault{option->name + " is given more than once"};
    std::optional<std::string> value;
    if (given == 1) value = option->value.empty() ? std::string() : parsed->results().front();
    options.emplace(option->name, std::move(value));
  }
  // What CLI11 left are the arguments, and the options it does not know; after "--" every word
  // is an argument.
  std::vector<std::string> positionals;
  bool onlyArguments = false;
  for (const std::string& word : app.remaining()) {
    if (!onlyArguments && word == "--") {
      onlyArguments = true;
    } else if (!onlyArguments && looksLikeOption(word)) {
      throw UsageFault{"unknown option '" + optionName(word) + "'"};
    } else {
      positionals.push_back(word);
    }
  }
  return Arguments(std::move(options), std::move(positionals));
}

}  // namespace

CommandRegistration::CommandRegistration(CommandSpec command) {
  Path path = command.path;
  registry()[std::move(path)] = std::move(command);
}

const CommandSpec* findCommand(const std::vector<std::string>& path) {
  const auto found = registry().find(path);
  return found == registry().end() ? nullptr : &found->second;
}

std::vector<const CommandSpec*> allCommands() {
  std::vector<const CommandSpec*> nodes;
  for (const auto& [path, node] : registry()) nodes.push_back(&node);
  return nodes;
}

void printCommandListing(std::ostream& out) {
  constexpr size_t kColumn = 34;
  auto line = [&](const std::string& usage, const std::string& summary) {
    out << "  " << usage;
    if (usage.size() + 2 < kColumn) {
      out << std::string(kColumn - usage.size(), ' ');
    } else {
      out << "\n  " << std::string(kColumn, ' ');
    }
    out << summary << '\n';
  };
  for (const auto& [path, node] : registry()) {
    if (path.size() == 1) line(fullUsage(node), node.summary);
  }
  line("help [COMMAND [SUBCOMMAND]]", "what a command does, its options and its exit statuses");
}

void printCommandHelp(std::ostream& out, const CommandSpec& node) {
  out << fullUsage(node) << '\n';
  printIndented(out, node.details.empty() ? node.summary : node.details, "    ");
  if (!isGroup(node)) return;
  out << '\n';
  for (const CommandSpec* leaf : leavesUnder(node.path)) {
    out << "  " << fullUsage(*leaf) << '\n';
    printIndented(out, leaf->summary, "      ");
  }
  out << "\nSee tovrik-cli help " << joined(node.path) << " SUBCOMMAND for each in full.\n";
}

int runCommand(const std::vector<std::string>& words, GlobalOptions options, std::istream& in, std::ostream& out,
               std::ostream& err, const CliEnvironment& environment) {
  Path path;
  const CommandSpec* node = nullptr;
  std::vector<std::string> carried;  // a group's options given before its subcommand word
  size_t at = 0;
  for (;;) {
    if (at >= words.size()) return usageError(err, node, path, "missing subcommand");
    std::string word = words[at];
    // Options a group hands on to its subcommands may stand before the subcommand word.
    if (node && looksLikeOption(word) && findOption(*node, optionName(word))) {
      const OptionSpec* option = findOption(*node, optionName(word));
      carried.push_back(word);
      if (!option->value.empty() && word.find('=') == std::string::npos) {
        if (at + 1 >= words.size()) return usageError(err, node, path, option->name + " needs a value");
        carried.push_back(words[at + 1]);
        ++at;
      }
      ++at;
      continue;
    }
    if (node && (word == "--help" || word == "-h")) {
      printCommandHelp(out, *node);
      return kExitOk;
    }
    if (word == "help") {
      // The words after "help" name the command to describe, below this one.
      Path asked = path;
      asked.insert(asked.end(), words.begin() + static_cast<std::ptrdiff_t>(at) + 1, words.end());
      if (asked.empty()) {
        printProgramHelp(out);
        return kExitOk;
      }
      const CommandSpec* described = findCommand(asked);
      if (!described) return usageError(err, node, path, "no command '" + joined(asked) + "' to describe");
      printCommandHelp(out, *described);
      return kExitOk;
    }
    Path next = path;
    next.push_back(word);
    const CommandSpec* child = findCommand(next);
    if (!child) {
      if (!node) {
        err << "tovrik-cli: unknown command '" << word << "' (see tovrik-cli --help)\n";
        return kExitUsage;
      }
      return usageError(err, node, path, "unknown subcommand '" + word + "'");
    }
    path = std::move(next);
    node = child;
    ++at;
    if (!isGroup(*node)) break;
  }

  std::vector<std::string> rest(words.begin() + static_cast<std::ptrdiff_t>(at), words.end());
  rest.insert(rest.end(), carried.begin(), carried.end());
  bool helpAsked = false;
  std::optional<Arguments> args;
  try {
    args.emplace(readLeafWords(*node, rest, helpAsked));
  } catch (const UsageFault& fault) {
    return usageError(err, node, path, fault.message);
  }
  if (helpAsked) {
    printCommandHelp(out, *node);
    return kExitOk;
  }
  Context context(std::move(options), in, out, err, path, environment);
  // Read by most commands, some only halfway through: refused before any of them begins.
  std::string settingsError;
  if (!platform::QSettingsStore::checkFiles(context.options.settingsFile, settingsError)) {
    return context.fail("tovrik-cli: the settings cannot be read: " + settingsError);
  }
  try {
    for (size_t depth = 1; depth < path.size(); ++depth) {
      const CommandSpec* group = findCommand(Path(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(depth)));
      if (group && group->admit && !group->admit(context)) return kExitFailure;
    }
    return node->run(context, *args);
  } catch (const UsageError& e) {
    return usageError(err, node, path, e.what());
  }
}

}  // namespace tovrik::cli
