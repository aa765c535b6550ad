/*
 * Checks that a folder or socket belongs to the effective user and is closed to others, and picks
 * the folder for the program's sockets with those checks. lstat is used, so a symbolic link at the
 * end of the path never passes.
 */
#include "platform/posix/private_folder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tovrik::platform {
namespace {

constexpr mode_t kPrivateFolderMode = 0700;
// Group and others may do nothing with what is private.
constexpr mode_t kOthersBits = 0077;

}  // namespace

bool isPrivateFolder(const std::filesystem::path& folder, std::string& error) {
  struct stat info {};
  if (lstat(folder.c_str(), &info) != 0) {
    error = folder.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    error = folder.string() + " is not a folder";
  } else if (info.st_uid != geteuid()) {
    error = folder.string() + " belongs to another user";
  } else if ((info.st_mode & kOthersBits) != 0) {
    error = folder.string() + " is open to other users";
  } else {
    return true;
  }
  return false;
}

bool privateRuntimeFolder(std::filesystem::path& folder, std::string& error) {
  // Only an absolute $XDG_RUNTIME_DIR is tried, and any reason it fails is dropped in favour of
  // the fallback.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    std::string why;
    if (isPrivateFolder(runtime, why)) {
      folder = runtime;
      return true;
    }
  }
  std::error_code ec;
  const std::filesystem::path own =
      std::filesystem::temp_directory_path(ec) / ("tovrik-" + std::to_string(geteuid()));
  if (ec) {
    error = "no temporary folder: " + ec.message();
    return false;
  }
  // EEXIST is accepted because the folder may remain from an earlier run; the check below then
  // decides whether it may be used.
  if (mkdir(own.c_str(), kPrivateFolderMode) != 0 && errno != EEXIST) {
    error = own.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!isPrivateFolder(own, error)) return false;
  folder = own;
  return true;
}

bool isOwnPrivateSocket(const std::filesystem::path& socket, std::string& error) {
  error.clear();
  struct stat info {};
  if (lstat(socket.c_str(), &info) != 0) {
    if (errno != ENOENT) error = socket.string() + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISSOCK(info.st_mode)) {
    error = socket.string() + " is not a socket";
  } else if (info.st_uid != geteuid()) {
    error = socket.string() + " belongs to another user";
  } else if ((info.st_mode & 0022) != 0) {
    error = socket.string() + " may be written to by other users";
  } else {
    return true;
  }
  return false;
}

}  // namespace tovrik::platform
