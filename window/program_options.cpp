#include "window/program_options.h"

#include <array>
#include <string_view>

namespace tovrik::window {

bool parseProgramOptions(const std::vector<std::string>& args, ProgramOptions& options, std::string& error) {
  const std::array<std::pair<std::string_view, std::optional<std::filesystem::path> ProgramOptions::*>, 3> valued{{
      {"--virtual-cartridge", &ProgramOptions::virtualCartridge},
      {"--data-root", &ProgramOptions::dataRoot},
      {"--settings", &ProgramOptions::settingsFile},
  }};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& word = args[i];
    if (word.rfind("--", 0) != 0) {
      options.switchWords += (options.switchWords.empty() ? "" : " ") + word;
      continue;
    }
    const size_t equals = word.find('=');
    const std::string name = word.substr(0, equals);
    bool matched = false;
    for (const auto& [option, member] : valued) {
      if (name != option) continue;
      matched = true;
      if (equals != std::string::npos) {
        options.*member = word.substr(equals + 1);
      } else if (i + 1 < args.size()) {
        options.*member = args[++i];
      } else {
        error = name + " needs a value";
        return false;
      }
      if ((options.*member)->empty()) {
        error = name + " needs a value";
        return false;
      }
    }
    if (matched) continue;
    if (equals == std::string::npos && word == "--trace-messages") {
      options.traceMessages = true;
    } else if (equals == std::string::npos && word == "--demo") {
      options.demo = true;
    } else if (equals == std::string::npos && word == "--version") {
      options.version = true;
    } else if (equals == std::string::npos && word == "--help") {
      options.help = true;
    } else {
      error = "unknown option '" + word + "'";
      return false;
    }
  }
  if (options.demo && (options.virtualCartridge || options.settingsFile)) {
    error = "--demo keeps its own virtual cartridge and settings; it takes no --virtual-cartridge or --settings";
    return false;
  }
  return true;
}

}  // namespace tovrik::window
