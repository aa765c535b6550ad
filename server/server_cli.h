#pragma once
// The command line of tovrik-server:
//   tovrik-server --db FILE [--listen HOST:PORT] [--idle-minutes N] [--threads N]
//                 [--connections-per-address N] [--request-seconds N]
//                 [--trusted-proxy ADDRESS]                              serve
//   tovrik-server --db FILE add-user NAME                  (password on stdin)
//   tovrik-server --db FILE add-save FILE --name N [--description D] [--region us|uk|jap]
//                 [--date ISO-DATE]
//   tovrik-server --db FILE set-firmware FILE DATE
//   tovrik-server --db FILE set-cheats FILE DATE
//   tovrik-server --db FILE list
//   tovrik-server migrate --from FILE --to postgresql://...
// --db names an SQLite file or a PostgreSQL connection string; --config FILE (by default
// /etc/tovrik/server.conf, when present) gives the options the command line leaves out.
//   tovrik-server --version | --help | help
// CLI11 reads it: options stand anywhere, as --name VALUE or --name=VALUE, and "--" ends them.
// Exit status 0 on success, 1 on a failure, 2 on a usage error.

#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "server/password_hasher.h"

namespace tovrik::server {

struct ServerCliOptions {
  HashCost hashCost = HashCost::interactive();
  // The clock of session expiry when serving; the steady clock when none is given.
  platform::Clock* clock = nullptr;
  // Called once the server accepts connections; serving stops when it returns. Without it the
  // server serves until the process ends.
  std::function<void()> waitForStop;
  // The configuration file read when present and no --config is given.
  std::string configPath = "/etc/tovrik/server.conf";
};

int runServerCli(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                 std::ostream& err, const ServerCliOptions& options = {});

}  // namespace tovrik::server
