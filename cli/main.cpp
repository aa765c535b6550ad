/*
 * Passes the arguments without the program name to runCli over the standard streams, with progress
 * treated as a terminal only when stderr is a terminal.
 */
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  tovrik::cli::CliEnvironment environment;
  // isatty returns 1 only for a terminal.
  environment.progressTerminal = ::isatty(STDERR_FILENO) == 1;
  const int status = tovrik::cli::runCli(args, std::cin, std::cout, std::cerr, environment);
  std::cout.flush();
  return status;
}
