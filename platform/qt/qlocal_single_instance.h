#pragma once
// The single-instance channel over Qt's local sockets (a Unix domain socket here), in the
// user's private runtime folder (platform/posix/private_folder.h). The socket is named after a
// key, the data root, so that programs on different data (the tests, a second user's try-it-out
// folder) run side by side, and one on the same data gets the files.

#include <chrono>
#include <memory>
#include <string_view>

#include "platform/single_instance.h"

class QLocalServer;

namespace tovrik::platform {

// How long a second start waits for the running program to answer, and how long the running
// program waits for a hand-over to arrive whole.
inline constexpr int kHandOverTimeoutMs = 5000;

// "tovrik-0123456789abcdef.socket": the key's 64-bit FNV-1a hash.
std::string instanceSocketName(std::string_view key);

class QLocalSingleInstance final : public SingleInstance {
 public:
  QLocalSingleInstance(const std::filesystem::path& folder, std::string_view key);
  ~QLocalSingleInstance() override;

  HandOver handOver(const std::vector<std::filesystem::path>& files, std::string& error) override;
  bool listen(std::function<void(std::vector<std::filesystem::path>)> receive, std::string& error) override;

  const std::filesystem::path& socketPath() const { return socket_; }

 private:
  std::filesystem::path socket_;
  std::unique_ptr<QLocalServer> server_;
};

}  // namespace tovrik::platform
