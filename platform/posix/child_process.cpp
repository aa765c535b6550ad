#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

extern char** environ;

namespace tovrik::platform {
namespace {

struct Pipe {
  int read = -1;
  int write = -1;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read = fds[0];
    write = fds[1];
    return true;
  }
  void close() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
    read = write = -1;
  }
};

std::vector<char*> argumentVector(const std::filesystem::path& program, const std::vector<std::string>& args,
                                  std::string& programText) {
  programText = program.string();
  std::vector<char*> argv;
  argv.push_back(programText.data());
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Forks a child that runs `argv` with the given descriptors as its stdin, stdout and stderr,
// and that is sent SIGTERM when this process ends. Between fork and exec only calls that are
// safe in a forked child are made. -1 when the fork failed or the program could not be run
// (`errno` then says why; a child that could not run the program is reaped here).
pid_t spawn(const std::vector<char*>& argv, int in, int out, int err) {
  // Closed by a successful exec; the child writes its errno into it when exec fails.
  Pipe failure;
  if (!failure.open()) return -1;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The parent may have ended before the signal was asked for.
    if (::getppid() != parent) ::_exit(127);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    // Every other descriptor this program holds stays out of the child.
    const int report = ::dup2(failure.write, 3);
    if (report >= 0) ::close_range(4, ~0U, 0);
    ::fcntl(3, F_SETFD, FD_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(argv[0], argv.data(), environ);
    const int why = errno;
    [[maybe_unused]] const ssize_t told = ::write(3, &why, sizeof why);
    ::_exit(127);
  }
  ::close(failure.write);
  failure.write = -1;
  if (pid < 0) {
    failure.close();
    return -1;
  }
  int why = 0;
  ssize_t got = 0;
  do {
    got = ::read(failure.read, &why, sizeof why);
  } while (got < 0 && errno == EINTR);
  failure.close();
  if (got == static_cast<ssize_t>(sizeof why)) {
    int ignored = 0;
    while (::waitpid(pid, &ignored, 0) < 0 && errno == EINTR) {
    }
    errno = why;
    return -1;
  }
  return pid;
}

int statusOf(int waitStatus) { return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1; }

bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t done = ::write(fd, data, size);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

}  // namespace

CommandResult runCommand(const std::filesystem::path& program, const std::vector<std::string>& args,
                         std::string_view input) {
  CommandResult result;
  Pipe in, out;
  if (!in.open()) return result;
  if (!out.open()) {
    in.close();
    return result;
  }
  std::string programText;
  const auto argv = argumentVector(program, args, programText);
  const pid_t pid = spawn(argv, in.read, out.write, out.write);
  if (pid < 0) result.output = std::strerror(errno);
  ::close(in.read);
  ::close(out.write);
  in.read = out.write = -1;
  if (pid < 0) {
    in.close();
    out.close();
    return result;
  }
  // The input is small (a password line); a child that does not read it must not block us.
  ::signal(SIGPIPE, SIG_IGN);
  writeAll(in.write, input.data(), input.size());
  in.close();
  char buffer[4096];
  for (;;) {
    const ssize_t got = ::read(out.read, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<size_t>(got));
  }
  out.close();
  int waitStatus = 0;
  while (::waitpid(pid, &waitStatus, 0) < 0 && errno == EINTR) {
  }
  result.status = statusOf(waitStatus);
  return result;
}

struct ChildProcess::Drainer {
  std::thread thread;
};

ChildProcess::ChildProcess(int pid, int output, int log) : pid_(pid), output_(output), log_(log) {}

std::unique_ptr<ChildProcess> ChildProcess::start(const std::filesystem::path& program,
                                                  const std::vector<std::string>& args,
                                                  const std::filesystem::path& logFile, std::string& error) {
  const int log = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  Pipe out;
  if (log < 0 || in < 0 || !out.open()) {
    error = "cannot prepare " + logFile.string() + ": " + std::strerror(errno);
    if (log >= 0) ::close(log);
    if (in >= 0) ::close(in);
    return nullptr;
  }
  std::string programText;
  const auto argv = argumentVector(program, args, programText);
  const pid_t pid = spawn(argv, in, out.write, log);
  const int why = errno;
  ::close(in);
  ::close(out.write);
  if (pid < 0) {
    error = "cannot start ";
    error += program.string();
    error += ": ";
    error += std::strerror(why);
    ::close(out.read);
    ::close(log);
    return nullptr;
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out.read, log));
}

ChildProcess::~ChildProcess() { stop(); }

bool ChildProcess::waitForLine(std::string& line, int timeoutMs) {
  line.clear();
  if (output_ < 0 || drainer_) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd ready{output_, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return false;
    char c = 0;
    const ssize_t got = ::read(output_, &c, 1);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    if (c == '\n') break;
    line += c;
  }
  writeAll(log_, line.data(), line.size());
  writeAll(log_, "\n", 1);
  drain();
  return true;
}

void ChildProcess::drain() {
  // A child whose stdout is never read would stop at its next write once the pipe is full.
  drainer_ = std::make_unique<Drainer>();
  drainer_->thread = std::thread([output = output_, log = log_] {
    char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(output, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      writeAll(log, buffer, static_cast<size_t>(got));
    }
  });
}

bool ChildProcess::running() {
  if (reaped_ || pid_ < 0) return false;
  int waitStatus = 0;
  if (::waitpid(pid_, &waitStatus, WNOHANG) == pid_) reaped_ = true;
  return !reaped_;
}

void ChildProcess::stop(int graceMs) {
  if (pid_ >= 0 && !reaped_) {
    ::kill(pid_, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (running() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!reaped_) {
      ::kill(pid_, SIGKILL);
      int waitStatus = 0;
      while (::waitpid(pid_, &waitStatus, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }
  // The child's end closes its stdout, which ends the drainer.
  if (drainer_ && drainer_->thread.joinable()) drainer_->thread.join();
  drainer_.reset();
  if (output_ >= 0) ::close(output_);
  if (log_ >= 0) ::close(log_);
  output_ = log_ = -1;
}

}  // namespace tovrik::platform
