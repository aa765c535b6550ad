#pragma once
// The commands of tovrik-cli as a tree: groups ("cart", "cart save") whose first word names a
// subcommand, and leaves that run. Every node registers itself with a static
// CommandRegistration; the tree gives the help pages ("help" and "--help" at every level print
// the same page), reads a leaf's words with CLI11 and runs it.
//
// A leaf declares its options; CLI11 reads them in every form ("--out FILE", "--out=FILE"),
// wherever they stand, and "--" ends them, so that a word after it is always an argument. The
// other words reach the leaf in order through Arguments.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace tovrik::cli {

struct OptionSpec {
  std::string name;   // "--out"
  std::string value;  // "FILE"; empty for a flag
};

struct CommandSpec {
  std::vector<std::string> path{};  // {"cart", "save", "backup"}
  std::string usage{};              // after the path: "NAME [--comment TEXT]"
  std::string summary{};            // one line, for the listing of the group above
  std::string details{};            // the help page: what it does, prints and exits with
  // A leaf's options. A group's options are those of its subcommands that may also stand before
  // the subcommand word; they are handed on to it.
  std::vector<OptionSpec> options{};
  // Every word after the path is an argument as typed, even "--help" (expr).
  bool raw = false;
  // A leaf runs; a group has none.
  std::function<int(Context&, Arguments&)> run{};
  // A group: asked before any subcommand of its own runs (after its words were read); false
  // ends the command with status 1, its reason on stderr.
  std::function<bool(Context&)> admit{};
};

struct CommandRegistration {
  explicit CommandRegistration(CommandSpec command);
};

// The node of `path`, or null.
const CommandSpec* findCommand(const std::vector<std::string>& path);
// Every node, groups before their subcommands, sorted by path.
std::vector<const CommandSpec*> allCommands();

// The help page of the whole program (cli.cpp, beside the global options it describes).
void printProgramHelp(std::ostream& out);
// The lines of the program's page that list the commands, each indented by two spaces.
void printCommandListing(std::ostream& out);
// The help page of a node.
void printCommandHelp(std::ostream& out, const CommandSpec& node);

// Runs the words after the global options; usage errors print their line and the usage.
int runCommand(const std::vector<std::string>& words, GlobalOptions options, std::istream& in, std::ostream& out,
               std::ostream& err, const CliEnvironment& environment);

}  // namespace tovrik::cli
