#pragma once
// Programs this one starts: a short command run to its end (its output collected), and a
// long-running helper that lives as long as this program does. The helper ends with this
// process however it ends: asked to stop, at a normal exit, or when this process is killed
// (the operating system tells the child that its parent is gone).

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tovrik::platform {

struct CommandResult {
  int status = -1;     // the exit status; -1 when the program could not be run or was killed
  std::string output;  // what it wrote to stdout and stderr; why it could not be run
};

// Runs `program` with `args`, `input` on its stdin, and waits for its end.
CommandResult runCommand(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::string_view input = {});

class ChildProcess {
 public:
  // Starts `program` with `args`; its stderr, and its stdout after the first line that
  // waitForLine reads, go to `logFile` (appended). None, with `error`, when it cannot start.
  static std::unique_ptr<ChildProcess> start(const std::filesystem::path& program, const std::vector<std::string>& args,
                                             const std::filesystem::path& logFile, std::string& error);
  ~ChildProcess();  // stop()
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // The child's first line on stdout, without its newline; false when it ends or writes no
  // whole line within `timeoutMs`. Afterwards the rest of its stdout goes to the log.
  bool waitForLine(std::string& line, int timeoutMs);
  // Asks the child to end (SIGTERM), waits up to `graceMs` and then kills it. Idempotent.
  void stop(int graceMs = 3000);
  bool running();
  int pid() const { return pid_; }

 private:
  ChildProcess(int pid, int output, int log);
  void drain();

  int pid_ = -1;
  int output_ = -1;  // the read end of the child's stdout
  int log_ = -1;
  bool reaped_ = false;
  struct Drainer;
  std::unique_ptr<Drainer> drainer_;
};

}  // namespace tovrik::platform
