#include "sim/cartridge_folder_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tovrik::sim {
namespace {

// The holder's name is one short line; more than this is not read.
constexpr size_t kMostHolderBytes = 256;

std::string readHolder(int descriptor) {
  char buffer[kMostHolderBytes];
  const ssize_t length = ::pread(descriptor, buffer, sizeof buffer, 0);
  if (length <= 0) return {};
  std::string name(buffer, static_cast<size_t>(length));
  if (const auto end = name.find('\n'); end != std::string::npos) name.resize(end);
  return name;
}

}  // namespace

std::unique_ptr<CartridgeFolderLock> CartridgeFolderLock::take(const std::filesystem::path& folder,
                                                               std::string_view holder, std::string& error) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) {
    error = "cannot create the folder " + folder.string() + ": " + ec.message();
    return nullptr;
  }
  const auto path = folder / kFolderLockFile;
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) {
    error = "cannot open " + path.string() + ": " + std::strerror(errno);
    return nullptr;
  }
  if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
    const int reason = errno;
    if (reason == EWOULDBLOCK) {
      const std::string other = readHolder(descriptor);
      error = "the virtual cartridge in " + folder.string() + " is in use" + (other.empty() ? "" : " by " + other);
    } else {
      error = "cannot lock " + path.string() + ": " + std::strerror(reason);
    }
    ::close(descriptor);
    return nullptr;
  }
  const std::string line = std::string(holder) + "\n";
  // The name only serves the messages of those refused: a failure to write it is no failure.
  [[maybe_unused]] const bool named = ::ftruncate(descriptor, 0) == 0 &&
                                      ::pwrite(descriptor, line.data(), line.size(), 0) == ssize_t(line.size());
  return std::unique_ptr<CartridgeFolderLock>(new CartridgeFolderLock(descriptor));
}

CartridgeFolderLock::~CartridgeFolderLock() { ::close(descriptor_); }

std::optional<std::string> cartridgeFolderHolder(const std::filesystem::path& folder) {
  const auto path = folder / kFolderLockFile;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  // A shared lock is refused only while someone holds the exclusive one; taken, it is let go at once.
  std::optional<std::string> holder;
  if (::flock(descriptor, LOCK_SH | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) holder = readHolder(descriptor);
  }
  ::close(descriptor);
  return holder;
}

}  // namespace tovrik::sim
