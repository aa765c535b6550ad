#pragma once
// The channel through which a second start of the program hands the files it was given to the
// program already running on the same data, instead of opening a second window on the same
// cable. The running program listens on a local socket in the user's runtime folder; a second
// start connects, sends the files' absolute paths and ends once the running one took them.
//
// Wire format, one connection per hand-over:
//   second start -> running program: each path as its bytes and a 0 byte, then one more 0 byte
//   running program -> second start: 1 byte, 'Y' when the files were taken
// A hand-over holds at most kMostHandedFiles paths and kMostHandedBytes bytes.

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace tovrik::platform {

inline constexpr size_t kMostHandedFiles = 256;
inline constexpr size_t kMostHandedBytes = 256 * 1024;
inline constexpr char kHandOverTaken = 'Y';

enum class HandOver {
  Taken,      // the running program took the files: this start ends
  NoneRuns,   // nothing listens: this start is the program
  Failed,     // a program listens but did not take them, or the socket is not ours (`error`)
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // Hands `files` (absolute paths) to the running program.
  virtual HandOver handOver(const std::vector<std::filesystem::path>& files, std::string& error) = 0;
  // Becomes the running program: every later hand-over's files reach `receive`, on the thread
  // that runs the event loop. False with `error` when the socket cannot be made.
  virtual bool listen(std::function<void(std::vector<std::filesystem::path>)> receive, std::string& error) = 0;
};

// The hand-over's bytes for `files`, and back; false when they break the format or its bounds.
std::string encodeHandOver(const std::vector<std::filesystem::path>& files);
// `complete` is false (and the result true) while the end mark has not arrived yet.
bool decodeHandOver(std::string_view bytes, std::vector<std::filesystem::path>& files, bool& complete);

}  // namespace tovrik::platform
