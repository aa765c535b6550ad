/*
 * Writes the command log: opening closes any file already open, then creates or truncates the new
 * one; each logged command becomes one line that is written and flushed at once, and the
 * destructor closes the file.
 */
#include "link/command_log.h"

#include <cstdarg>
#include <string>

#include "app/data_folders.h"
#include "link/command_ids.h"
#include "link/diagnostics.h"

namespace tovrik::link {

CommandLog::~CommandLog() { close_command_log(); }

bool CommandLog::open_command_log(const std::filesystem::path& dataRoot) {
  close_command_log();
  const std::filesystem::path path = app::systemPath(dataRoot, std::string("\\").append(kCommandLogFile));
  file_ = std::fopen(path.c_str(), "wb");
  if (!file_) {
    diagnostics_.print(" ** WARNING ** Unable to open command logger \"%s\"\n", std::string(kCommandLogFile).c_str());
    return false;
  }
  return true;
}

void CommandLog::close_command_log() {
  if (file_) std::fclose(file_);
  file_ = nullptr;
}

void CommandLog::log_command(uint8_t command_id, const char* detail_format, ...) {
  // While the log is closed, this returns before any formatting is done.
  if (!file_) return;
  std::string line;
  if (const auto name = commandName(command_id)) {
    line.append(*name);
    line.append(": ");
  }
  va_list arguments;
  va_start(arguments, detail_format);
  line += formatTextV(detail_format, arguments);
  va_end(arguments);
  line += "\r\n";
  std::fwrite(line.data(), 1, line.size(), file_);
  // Each line is flushed as soon as it is written, so the file holds every command logged so far
  // even when the program ends before the log is closed.
  std::fflush(file_);
}

}  // namespace tovrik::link
