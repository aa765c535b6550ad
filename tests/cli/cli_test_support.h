#pragma once
// Running tovrik-cli inside a test: the arguments (and standard input) go in; stdout, stderr and
// the exit status come out, exactly as a script would see them.

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"

namespace tovrik::testing {

struct CliOutcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the front end with `input` as its standard input.
inline CliOutcome runCliCapturing(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::runCli(args, in, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace tovrik::testing
