#pragma once
// The command log "gdat\cmd.log" below the data root: one line per command sent, the command's
// name and ": " when it has one, then the detail text, then "\r\n". Closed at start; while it is
// closed, logging costs nothing.

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string_view>

namespace tovrik::link {

class Diagnostics;

inline constexpr std::string_view kCommandLogFile = "gdat\\cmd.log";
inline constexpr std::string_view kCommandLogSetting = "CommandLog";  // "1": open at start

class CommandLog {
 public:
  explicit CommandLog(Diagnostics& diagnostics) : diagnostics_(diagnostics) {}
  ~CommandLog();
  CommandLog(const CommandLog&) = delete;
  CommandLog& operator=(const CommandLog&) = delete;

  // Opens (and truncates) the log; on failure writes the warning line and stays closed.
  bool open_command_log(const std::filesystem::path& dataRoot);
  void close_command_log();

  void log_command(uint8_t command_id, const char* detail_format, ...) __attribute__((format(printf, 3, 4)));

 private:
  Diagnostics& diagnostics_;
  std::FILE* file_ = nullptr;
};

}  // namespace tovrik::link
