// tovrik-server: the reference online database server. SIGINT and SIGTERM stop it cleanly.
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <iostream>
#include <string>
#include <vector>

#include "server/allocator_tuning.h"
#include "server/server_cli.h"

int main(int argc, char** argv) {
  // Block the stop signals in every thread, so that only sigwait below receives them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);
  tovrik::server::tuneAllocatorForServing();
  // Every connection is a descriptor: as many as the system lets this process have.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
  }

  std::vector<std::string> args(argv + 1, argv + argc);
  tovrik::server::ServerCliOptions options;
  options.waitForStop = [&stopSignals] {
    int received = 0;
    sigwait(&stopSignals, &received);
  };
  return tovrik::server::runServerCli(args, std::cin, std::cout, std::cerr, options);
}
