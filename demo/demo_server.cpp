/*
 * Runs the server program in two ways. It runs one-shot administration commands through
 * platform::runCommand while the demo folder is built, and it runs a listening child process whose
 * first output line gives the demo's address.
 */
#include "demo/demo_server.h"

namespace tovrik::demo {

ServerCommand serverCommandOf(const std::filesystem::path& serverProgram) {
  return [serverProgram](const std::filesystem::path& database, const std::vector<std::string>& args,
                         std::string_view input, std::string& error) {
    // Every command is prefixed with "--db DATABASE", so callers pass only the words after it.
    std::vector<std::string> words{"--db", database.string()};
    words.insert(words.end(), args.begin(), args.end());
    const platform::CommandResult result = platform::runCommand(serverProgram, words, input);
    if (result.status == 0) return true;
    std::string said = result.output;
    while (!said.empty() && (said.back() == '\n' || said.back() == '\r')) said.pop_back();
    error = serverProgram.filename().string();
    error += " ";
    error += args.empty() ? std::string() : args.front();
    // A negative status means the program never ran; a message reads like "<program> add-user
    // failed: <its output>".
    error += result.status < 0 ? " could not be run" : " failed";
    if (!said.empty()) {
      error += ": ";
      error += said;
    }
    return false;
  };
}

std::unique_ptr<DemoServer> DemoServer::start(const DemoFolder& folder, const std::filesystem::path& serverProgram,
                                              std::string& error) {
  auto process = platform::ChildProcess::start(
      serverProgram, {"--db", folder.serverDatabase().string(), "--listen", "127.0.0.1:0"}, folder.serverLog(), error);
  if (!process) return nullptr;
  std::string line;
  std::string url;
  // When no line arrives within kServerStartMs, or the line does not parse, url stays empty and
  // the process is stopped.
  if (process->waitForLine(line, kServerStartMs)) url = serverUrlFromListeningLine(line);
  if (url.empty()) {
    process->stop();
    error = "the try-it-out server did not start (see ";
    error += folder.serverLog().string();
    error += ")";
    return nullptr;
  }
  return std::unique_ptr<DemoServer>(new DemoServer(std::move(process), std::move(url)));
}

}  // namespace tovrik::demo
