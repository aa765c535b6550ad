#pragma once
// Shell completion of tovrik-cli for bash, zsh and fish, written from the command tree and the
// global options of the program's help page, so that it offers exactly the commands and options
// this build has. `tovrik-cli completion SHELL` prints the script; the build installs them where
// each shell looks.
//
// What is offered, in every shell: before the command word the global options and the command
// words; after a group's words its subcommands (and "help"); after a leaf its options, and file
// names for its arguments. An option's value is completed by its value name: a DIR takes folders,
// a FILE files, "one|two" those words, anything else nothing.

#include <iosfwd>
#include <optional>
#include <string_view>

namespace tovrik::cli {

enum class CompletionShell { Bash, Zsh, Fish };

std::optional<CompletionShell> completionShellNamed(std::string_view name);
void writeCompletionScript(std::ostream& out, CompletionShell shell);

}  // namespace tovrik::cli
