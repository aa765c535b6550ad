#pragma once
// The try-it-out mode's online database: tovrik-server on a free loopback port for as long as
// the program runs. It ends with the program, also when the program is killed.

#include <filesystem>
#include <memory>
#include <string>

#include "demo/demo_folder.h"
#include "platform/child_process.h"

namespace tovrik::demo {

// How long the server may take to say where it listens.
inline constexpr int kServerStartMs = 10000;

// Administration commands run by `serverProgram`, for makeDemoFolder.
ServerCommand serverCommandOf(const std::filesystem::path& serverProgram);

class DemoServer {
 public:
  // Starts `serverProgram` on the demo's database; none, with `error`, when it does not start
  // listening in time (it is then stopped again).
  static std::unique_ptr<DemoServer> start(const DemoFolder& folder, const std::filesystem::path& serverProgram,
                                           std::string& error);
  // The address the program's settings name ("http://127.0.0.1:PORT/...").
  const std::string& url() const { return url_; }
  void stop() { process_->stop(); }
  int pid() const { return process_->pid(); }

 private:
  DemoServer(std::unique_ptr<platform::ChildProcess> process, std::string url)
      : process_(std::move(process)), url_(std::move(url)) {}
  std::unique_ptr<platform::ChildProcess> process_;
  std::string url_;
};

}  // namespace tovrik::demo
