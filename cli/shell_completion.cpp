// tovrik-cli completion bash|zsh|fish: prints the shell completion script of this build's
// commands (cli/shell_completion.h says what it offers).

#include "cli/shell_completion.h"

#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/command_tree.h"

namespace tovrik::cli {
namespace {

// How an option's value is completed, picked from its value name by valueKind below.
enum class ValueKind { None, Folder, File, Words };

// An option as completion offers it: its name and the value name that follows it, if any.
struct CompletedOption {
  std::string name;   // "--out"
  std::string value;  // "FILE"; empty for a flag
};

// One place on the command line: the words before it name `path` ("" before the command word).
struct CompletionNode {
  // The command words joined by single spaces, e.g. "sim fault"; the root node, first in the list,
  // has "".
  std::string path;
  // Each subcommand word with its summary: zsh shows the summary through _describe, fish through
  // -d, and bash uses only the word.
  std::vector<std::pair<std::string, std::string>> children;  // word, summary
  std::vector<CompletedOption> options;
  // Set for a command that runs and takes non-raw arguments; the scripts then also offer file
  // names after it.
  bool fileArguments = false;
  std::string argumentWords;  // "bash zsh fish" for an argument of the form "bash|zsh|fish"
};

// The '|' test comes first, so a value name with both '|' and a DIR or FILE ending counts as
// Words. For example, "OUT_DIR" gives Folder, "FILE" gives File and "N" gives None.
ValueKind valueKind(std::string_view value) {
  if (value.find('|') != std::string_view::npos) return ValueKind::Words;
  if (value.ends_with("DIR")) return ValueKind::Folder;
  if (value.ends_with("FILE")) return ValueKind::File;
  return ValueKind::None;
}

// "one|two" as "one two".
std::string valueWords(std::string value) {
  // For example, "bash|zsh|fish" becomes "bash zsh fish"; an empty value stays empty.
  for (char& c : value) c = c == '|' ? ' ' : c;
  return value;
}

// For example, {"sim", "fault"} gives "sim fault"; an empty path gives "", the root's path.
std::string joined(const std::vector<std::string>& path) {
  std::string text;
  for (const std::string& word : path) text += (text.empty() ? "" : " ") + word;
  return text;
}

// The global options as the program's help page lists them: "  --name VALUE  text" or
// "  --name  text", in the section that begins with "global options".
std::vector<CompletedOption> globalOptions() {
  // The help page is rendered into a string and parsed again, so the global options completed are
  // exactly the ones the help prints.
  std::ostringstream page;
  printProgramHelp(page);
  std::istringstream lines(page.str());
  std::vector<CompletedOption> options;
  bool inSection = false;
  // Lines before the "global options" heading are skipped, and the section ends at its first empty
  // line. Inside it, only lines beginning with two spaces and "--" give options.
  for (std::string line; std::getline(lines, line);) {
    if (line.starts_with("global options")) {
      inSection = true;
      continue;
    }
    if (!inSection) continue;
    if (line.empty()) break;
    if (!line.starts_with("  --")) continue;
    // This is the end of the name: the first space or comma after the indent. In "  --settings
    // FILE  text" it is 12, so the name is "--settings". With neither character, the name runs to
    // the end of the line.
    const size_t nameEnd = line.find_first_of(" ,", 2);
    CompletedOption option{line.substr(2, nameEnd - 2), ""};
    // A value is taken only when the name is followed by one space and a non-space. Two spaces
    // begin the description, so "  --verbose  text" is a flag, and a comma after the name means no
    // value. The value runs to the next space, e.g. "FILE".
    if (nameEnd != std::string::npos && line[nameEnd] == ' ' && nameEnd + 1 < line.size() && line[nameEnd + 1] != ' ') {
      option.value = line.substr(nameEnd + 1, line.find(' ', nameEnd + 1) - nameEnd - 1);
    }
    options.push_back(std::move(option));
  }
  return options;
}

// Nodes are built in this order: the root with the global options, then one node per registered
// command. The writers take nodes.front() as the root.
std::vector<CompletionNode> completionNodes() {
  std::vector<CompletionNode> nodes;
  CompletionNode root;
  root.options = globalOptions();
  nodes.push_back(std::move(root));
  for (const CommandSpec* command : allCommands()) {
    CompletionNode node;
    node.path = joined(command->path);
    // Each command's own options are copied, and --help is added to every command.
    for (const OptionSpec& option : command->options) node.options.push_back({option.name, option.value});
    node.options.push_back({"--help", ""});
    // This is the usage's first token, e.g. "bash|zsh|fish" or "insert-game|show|fault". An empty
    // usage gives an empty token.
    const std::string first = command->usage.substr(0, command->usage.find(' '));
    // A word choice needs a '|' and only lowercase letters and '|'. "insert-game|show|fault" fails
    // on its '-', and "KIND" or "[DIR]" fail too.
    const bool wordChoice = first.find('|') != std::string::npos &&
                            first.find_first_not_of("abcdefghijklmnopqrstuvwxyz|") == std::string::npos;
    // Commands without a run function are groups: they get neither argument words nor file names.
    if (command->run && wordChoice) {
      node.argumentWords = valueWords(first);
    } else {
      // An empty usage means no arguments, so "sim show" offers no file names, while "skin check
      // [DIR]" does.
      node.fileArguments = command->run && !command->raw && !command->usage.empty();
    }
    nodes.push_back(std::move(node));
  }
  // Each node's subcommands, and "help" wherever a command word may follow.
  for (const CommandSpec* command : allCommands()) {
    // The parent is the path without its last word; a one-word command such as {"sim"} has the
    // root as its parent. The path must not be empty.
    std::vector<std::string> parent(command->path.begin(), command->path.end() - 1);
    for (CompletionNode& node : nodes) {
      // The subcommand goes to the node whose path equals its parent's joined path.
      if (node.path == joined(parent)) node.children.emplace_back(command->path.back(), command->summary);
    }
  }
  for (CompletionNode& node : nodes) {
    // "help" follows the real subcommands of every node that has any, the root included.
    if (!node.children.empty()) node.children.emplace_back("help", "what a command does, its options and its exit statuses");
  }
  return nodes;
}

// `text` inside single quotes, for every shell here.
std::string singleQuoted(std::string_view text) {
  // Each quote closes the string, adds an escaped quote and opens it again: it's becomes
  // 'it'\''s'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// `text` inside single quotes for fish, where a backslash escapes inside them too.
std::string fishQuoted(std::string_view text) {
  // For example, it's becomes 'it\'s', and a backslash becomes two.
  std::string out = "'";
  for (char c : text) {
    if (c == '\\' || c == '\'') out += '\\';
    out += c;
  }
  return out + "'";
}

// Every non-root path, single-quoted and joined by '|', between open and close. With open "" and
// close ")", this gives "'sim'|'sim fault')", one pattern for every known command path.
std::string nodeCases(const std::vector<CompletionNode>& nodes, std::string_view open, std::string_view close) {
  std::string cases;
  for (const CompletionNode& node : nodes) {
    if (node.path.empty()) continue;
    if (!cases.empty()) cases += '|';
    cases += singleQuoted(node.path);
  }
  return std::string(open) + cases + std::string(close);
}

// Global options that take a value, as a case pattern ("--data-root|--settings").
std::string valuedGlobals(const CompletionNode& root) {
  // The names are joined with '|'. The result is empty when no global option takes a value.
  std::string pattern;
  for (const CompletedOption& option : root.options) {
    if (!option.value.empty()) pattern += (pattern.empty() ? "" : "|") + option.name;
  }
  return pattern;
}

// How a shell of the sh family spells the walk over the words typed so far.
struct ShellDialect {
  std::string_view word;      // the word at i
  std::string_view count;     // the index of the word being completed
  std::string_view open;      // what opens a case pattern
  std::string_view stepOne;   // i advanced by one word
  std::string_view stepTwo;   // and by two (an option and its value)
};

// The global options and their values, then the command words, setting `cmdpath`; then the
// start of the case over "$cmdpath|$prev".
void writeWalk(std::ostream& out, const std::vector<CompletionNode>& nodes, const ShellDialect& shell) {
  // The first loop skips the leading global options. It steps over a valued global and its value
  // together, steps over any other dash word alone, and stops at the first other word. The second
  // loop appends each word to cmdpath while the longer path is a known node. For "sim fault ack1"
  // it stops at "sim fault". Both loops end before the word being completed. The case left open
  // here is filled by writeValueCases and closed by the caller.
  out << "    while (( i < " << shell.count << " )); do\n"
      << "        word=\"" << shell.word << "\"\n"
      << "        case \"$word\" in\n"
      << "            " << shell.open << valuedGlobals(nodes.front()) << ") " << shell.stepTwo << " ;;\n"
      << "            " << shell.open << "-*) " << shell.stepOne << " ;;\n"
      << "            " << shell.open << "*) break ;;\n"
      << "        esac\n"
      << "    done\n"
      << "    while (( i < " << shell.count << " )); do\n"
      << "        word=\"" << shell.word << "\"\n"
      << "        case \"${cmdpath:+$cmdpath }$word\" in\n"
      << "            " << nodeCases(nodes, shell.open, ")") << " cmdpath=\"${cmdpath:+$cmdpath }$word\"; "
      << shell.stepOne << " ;;\n"
      << "            " << shell.open << "*) break ;;\n"
      << "        esac\n"
      << "    done\n"
      << "    case \"$cmdpath|$prev\" in\n";
}

// One case a valued option: what completes its value, then the end of the completion.
void writeValueCases(std::ostream& out, const std::vector<CompletionNode>& nodes, std::string_view open,
                     const std::function<std::string(ValueKind, const std::string&)>& action) {
  // Every valued option of every node, the globals included, gets a pattern "path|name". This is
  // matched against "$cmdpath|$prev", so right after the option its value is completed and the
  // function returns. A root pattern like "|--settings" matches only before the command word.
  for (const CompletionNode& node : nodes) {
    for (const CompletedOption& option : node.options) {
      if (option.value.empty()) continue;
      out << "        " << open << singleQuoted(node.path + "|" + option.name) << ") "
          << action(valueKind(option.value), option.value) << "; return ;;\n";
    }
  }
}

void writeBash(std::ostream& out, const std::vector<CompletionNode>& nodes) {
  // i starts at 1 to pass over the program name. prev stays empty when the word being completed is
  // the first.
  out << "# bash completion for tovrik-cli, written by \"tovrik-cli completion bash\" from its command tree.\n"
         "_tovrik_cli() {\n"
         "    local cur=\"${COMP_WORDS[COMP_CWORD]}\" prev=\"\" cmdpath=\"\" word words=\"\" files=\"\" i=1\n"
         "    (( COMP_CWORD > 0 )) && prev=\"${COMP_WORDS[COMP_CWORD-1]}\"\n";
  // Bash case patterns need no opening parenthesis, and the steps are arithmetic assignments.
  writeWalk(out, nodes, {"${COMP_WORDS[i]}", "COMP_CWORD", "", "i=$((i + 1))", "i=$((i + 2))"});
  // A value name of kind None gets an empty COMPREPLY: nothing is offered.
  writeValueCases(out, nodes, "", [](ValueKind kind, const std::string& value) -> std::string {
    switch (kind) {
      case ValueKind::Folder: return "COMPREPLY=($(compgen -d -- \"$cur\"))";
      case ValueKind::File: return "COMPREPLY=($(compgen -f -- \"$cur\"))";
      case ValueKind::Words: return "COMPREPLY=($(compgen -W " + singleQuoted(valueWords(value)) + " -- \"$cur\"))";
      case ValueKind::None: break;
    }
    return "COMPREPLY=()";
  });
  out << "    esac\n"
         "    case \"$cmdpath\" in\n";
  // One case arm per node, the root's pattern '' matching an empty cmdpath. Its words are the
  // subcommands, then the option names, then any argument words.
  for (const CompletionNode& node : nodes) {
    std::string words;
    for (const auto& [word, summary] : node.children) words += (words.empty() ? "" : " ") + word;
    for (const CompletedOption& option : node.options) words += (words.empty() ? "" : " ") + option.name;
    if (!node.argumentWords.empty()) words += " " + node.argumentWords;
    out << "        " << singleQuoted(node.path) << ") words=" << singleQuoted(words);
    if (node.fileArguments) out << "; files=1";
    out << " ;;\n";
  }
  // compgen keeps the words that start with the current one. File names are added only for a node
  // that set files, and only when the current word does not begin with '-'. complete -o filenames
  // lets bash treat the replies as file names, marking folders.
  out << "    esac\n"
         "    COMPREPLY=($(compgen -W \"$words\" -- \"$cur\"))\n"
         "    if [[ -n $files && $cur != -* ]]; then\n"
         "        COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
         "    fi\n"
         "}\n"
         "complete -o filenames -F _tovrik_cli tovrik-cli\n";
}

void writeZsh(std::ostream& out, const std::vector<CompletionNode>& nodes) {
  // zsh's words array starts at 1 with the program name, so the walk begins at 2, and CURRENT is
  // the index of the word being completed.
  out << "#compdef tovrik-cli\n"
         "# zsh completion for tovrik-cli, written by \"tovrik-cli completion zsh\" from its command tree.\n"
         "_tovrik-cli() {\n"
         "    local cur=\"${words[CURRENT]}\" prev=\"${words[CURRENT-1]}\" cmdpath=\"\" word\n"
         "    integer i=2\n";
  // zsh patterns open with "(" here, and the steps are arithmetic commands.
  writeWalk(out, nodes, {"${words[i]}", "CURRENT", "(", "(( i += 1 ))", "(( i += 2 ))"});
  writeValueCases(out, nodes, "(", [](ValueKind kind, const std::string& value) -> std::string {
    switch (kind) {
      case ValueKind::Folder: return "_directories";
      case ValueKind::File: return "_files";
      case ValueKind::Words: return "compadd -- " + valueWords(value);
      case ValueKind::None: break;
    }
    // A value name of kind None is shown as a message, e.g. 'N', with no candidates.
    return "_message " + singleQuoted(value);
  });
  out << "    esac\n"
         "    local -a commands options\n"
         "    local files=\"\"\n"
         "    case \"$cmdpath\" in\n";
  for (const CompletionNode& node : nodes) {
    // _describe reads each subcommand as 'word:summary'. Argument words follow without a summary.
    out << "        (" << singleQuoted(node.path) << ")\n            commands=(";
    for (const auto& [word, summary] : node.children) out << ' ' << singleQuoted(word + ":" + summary);
    // The extraction is tested before writing, so the stream's end adds no empty word.
    for (std::istringstream words(node.argumentWords); words;) {
      std::string word;
      if (words >> word) out << ' ' << singleQuoted(word);
    }
    out << " )\n            options=(";
    for (const CompletedOption& option : node.options) out << ' ' << option.name;
    out << " )";
    if (node.fileArguments) out << "\n            files=1";
    out << " ;;\n";
  }
  // The choice is ordered. A current word starting with '-' gets options. Otherwise any commands
  // or argument words are offered. Files come only when neither is there, so unlike bash, zsh
  // never offers files next to subcommands or argument words.
  out << "    esac\n"
         "    if [[ $cur == -* ]]; then\n"
         "        compadd -- \"${options[@]}\"\n"
         "    elif (( ${#commands} )); then\n"
         "        _describe -t commands 'tovrik-cli command' commands\n"
         "    elif [[ -n $files ]]; then\n"
         "        _files\n"
         "    fi\n"
         "}\n"
         "_tovrik-cli \"$@\"\n";
}

void writeFish(std::ostream& out, const std::vector<CompletionNode>& nodes) {
  out << "# fish completion for tovrik-cli, written by \"tovrik-cli completion fish\" from its command tree.\n"
         "set -g __tovrik_cli_nodes";
  for (const CompletionNode& node : nodes) {
    if (!node.path.empty()) out << ' ' << fishQuoted(node.path);
  }
  // __tovrik_cli_path repeats writeWalk in fish: commandline -opc gives the tokens before the
  // cursor, and the program name is dropped. Leading globals are skipped, with skip passing over a
  // valued global's value, and cmdpath grows while it stays a known path. complete -f turns off
  // file names by default, so only nodes given -F offer them.
  out << "\n"
         "function __tovrik_cli_path\n"
         "    set -l tokens (commandline -opc)\n"
         "    set -e tokens[1]\n"
         "    set -l cmdpath ''\n"
         "    set -l skip 0\n"
         "    set -l started 0\n"
         "    for word in $tokens\n"
         "        if test $skip -eq 1\n"
         "            set skip 0\n"
         "            continue\n"
         "        end\n"
         "        if test $started -eq 0\n"
         "            switch $word\n"
         "                case " << valueWords(valuedGlobals(nodes.front())) << "\n"
         "                    set skip 1\n"
         "                    continue\n"
         "                case '-*'\n"
         "                    continue\n"
         "            end\n"
         "            set started 1\n"
         "        end\n"
         "        set -l next (string trim -- \"$cmdpath $word\")\n"
         "        if contains -- $next $__tovrik_cli_nodes\n"
         "            set cmdpath $next\n"
         "        else\n"
         "            break\n"
         "        end\n"
         "    end\n"
         "    echo $cmdpath\n"
         "end\n"
         "function __tovrik_cli_at\n"
         "    set -l at (__tovrik_cli_path)\n"
         "    test \"$at\" = \"$argv[1]\"\n"
         "end\n"
         "complete -c tovrik-cli -f\n";
  for (const CompletionNode& node : nodes) {
    // The path is quoted once as the argument of __tovrik_cli_at and again as the -n condition.
    // The root's '' compares equal to an empty path.
    const std::string when = "-n " + fishQuoted("__tovrik_cli_at " + fishQuoted(node.path));
    for (const auto& [word, summary] : node.children) {
      out << "complete -c tovrik-cli " << when << " -a " << fishQuoted(word) << " -d " << fishQuoted(summary) << '\n';
    }
    for (const CompletedOption& option : node.options) {
      // The name is given to -l without its first two characters, the "--".
      out << "complete -c tovrik-cli " << when << " -l " << option.name.substr(2);
      // A flag is always treated as None. -x asks for a value without file names, and -r -F asks
      // for a value and allows them.
      switch (option.value.empty() ? ValueKind::None : valueKind(option.value)) {
        case ValueKind::Folder: out << " -x -a '(__fish_complete_directories (commandline -ct))'"; break;
        case ValueKind::File: out << " -r -F"; break;
        case ValueKind::Words: out << " -x -a " << fishQuoted(valueWords(option.value)); break;
        case ValueKind::None:
          // A valued option of kind None still needs its value, with nothing proposed. A flag gets
          // neither.
          if (!option.value.empty()) out << " -x";
          break;
      }
      out << '\n';
    }
    // This brings back the file names turned off by complete -f, for this node's arguments only.
    if (node.fileArguments) out << "complete -c tovrik-cli " << when << " -F\n";
    if (!node.argumentWords.empty()) {
      out << "complete -c tovrik-cli " << when << " -a " << fishQuoted(node.argumentWords) << '\n';
    }
  }
}

// Exactly one SHELL argument is taken; an extra word or an unknown shell name is a usage error.
// The script goes to ctx.out.
int runCompletion(Context& ctx, Arguments& args) {
  const std::string name = args.take("SHELL");
  args.expectEnd();
  const auto shell = completionShellNamed(name);
  if (!shell) throw UsageError("no completion for the shell '" + name + "' (bash, zsh or fish)");
  writeCompletionScript(ctx.out, *shell);
  return kExitOk;
}

// Its usage "bash|zsh|fish" is a word choice for completionNodes, so the completion scripts offer
// the three shell names after "completion".
const CommandRegistration kCompletion(CommandSpec{
    {"completion"},
    "bash|zsh|fish",
    "print the shell completion script of tovrik-cli",
    "Prints the completion script of tovrik-cli for bash, zsh or fish, written from this build's\n"
    "commands and options. The package installs them where each shell looks (bash-completion's\n"
    "completions/tovrik-cli, zsh's _tovrik-cli, fish's vendor_completions.d/tovrik-cli.fish); to\n"
    "try one without installing: source <(tovrik-cli completion bash).\n"
    "Exit status: 0 printed; 2 usage error (no such shell).",
    {},
    false,
    runCompletion});

}  // namespace

// Only these three exact lowercase names match; anything else gives nullopt.
std::optional<CompletionShell> completionShellNamed(std::string_view name) {
  if (name == "bash") return CompletionShell::Bash;
  if (name == "zsh") return CompletionShell::Zsh;
  if (name == "fish") return CompletionShell::Fish;
  return std::nullopt;
}

// The nodes are built again on each call, from the help page and the registered commands.
void writeCompletionScript(std::ostream& out, CompletionShell shell) {
  const std::vector<CompletionNode> nodes = completionNodes();
  switch (shell) {
    case CompletionShell::Bash: writeBash(out, nodes); break;
    case CompletionShell::Zsh: writeZsh(out, nodes); break;
    case CompletionShell::Fish: writeFish(out, nodes); break;
  }
}

}  // namespace tovrik::cli
