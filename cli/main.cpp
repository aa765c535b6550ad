#include <iostream>
#include <string>
#include <vector>

#include "cli/cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int status = tovrik::cli::runCli(args, std::cin, std::cout, std::cerr);
  std::cout.flush();
  return status;
}
