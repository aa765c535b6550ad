/*
 * Implements atomic file replacement, the clean-up of temporary files left by dead writers, and
 * bounded reading of whole regular files. writeFileAtomically checks the target and calls
 * removeStaleTemporaries on its folder. It then creates a locked temporary through openTemporary,
 * writes and flushes it, renames it over the target and flushes the folder. temporaryWriter is the
 * single parser of temporary names, shared by isTemporaryFileName and the clean-up. The exclusive
 * flock on each temporary is how the clean-up tells a live write from an abandoned one.
 */
#include "app/atomic_file.h"

#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace tovrik::app {
namespace {

constexpr std::string_view kTemporaryTag = ".tmp";
constexpr size_t kRandomDigits = 16;

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

bool isLowerHex(std::string_view text) {
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The process id in a temporary file's name: 0 for the older form without one, nothing for a
// name that is not a temporary file's.
std::optional<long> temporaryWriter(std::string_view name) {
  // The name must end in '-' and 16 lowercase hex digits. ".save.tmp-1234-0123456789abcdef" leaves
  // the head ".save.tmp-1234", which yields 1234; "save.tmp-0123456789abcdef" leaves "save.tmp",
  // the older form, which yields 0.
  if (name.size() < kRandomDigits + 1 || name[name.size() - kRandomDigits - 1] != '-' ||
      !isLowerHex(name.substr(name.size() - kRandomDigits))) {
    return std::nullopt;
  }
  const std::string_view head = name.substr(0, name.size() - kRandomDigits - 1);
  // The size check keeps a bare ".tmp" head, with no name before it, from counting as the older
  // form.
  if (head.size() > kTemporaryTag.size() && head.ends_with(kTemporaryTag)) return 0;  // "NAME.tmp-RANDOM"
  // ".NAME.tmp-PID-RANDOM"
  const size_t dash = head.rfind('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const std::string_view stem = head.substr(0, dash);
  const std::string_view digits = head.substr(dash + 1);
  // The stem needs the leading dot, at least one name character and the tag: ".x.tmp" is the
  // shortest.
  if (stem.size() < 2 + kTemporaryTag.size() || stem.front() != '.' || !stem.ends_with(kTemporaryTag)) {
    return std::nullopt;
  }
  long pid = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  // All the digits must parse and give a positive id: "0" and "12a" are both rejected.
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return std::nullopt;
  return pid;
}

// Signal 0 only probes for the process. ESRCH means there is no such process, while EPERM means it
// exists under another user; the older form's 0 never counts as gone.
bool processGone(long pid) { return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

// Creates a temporary file beside `target` that did not exist before, locked for as long as it
// is open; -1 when none can be made.
int openTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  std::random_device entropy;
  std::mt19937_64 random(entropy());
  std::string prefix = ".";
  prefix += target.filename().string();
  prefix += kTemporaryTag;
  prefix += '-';
  prefix += std::to_string(::getpid());
  // O_EXCL makes each attempt create a new file or fail. Only a name clash (EEXIST) is retried, up
  // to 16 times with fresh random digits.
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, "-%016llx", static_cast<unsigned long long>(random()));
    temp = target.parent_path() / (prefix + suffix);
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::flock(fd, LOCK_EX);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

bool writeAll(int fd, std::span<const uint8_t> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as failure, so the loop cannot spin.
    if (wrote <= 0) return false;
    done += static_cast<size_t>(wrote);
  }
  return true;
}

// Makes the folder's entries (the rename) durable; file systems that cannot flush a folder
// need not.
void syncFolder(const std::filesystem::path& folder) {
  // The parent of a bare file name is empty, which here means the working directory.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

bool checkRegular(const std::filesystem::path& source, const struct stat& info, std::string* error) {
  if (S_ISREG(info.st_mode)) return true;
  setError(error, source.string() + (S_ISDIR(info.st_mode) ? " is a folder, not a regular file" : " is not a regular file"));
  return false;
}

}  // namespace

bool isTemporaryFileName(std::string_view fileName) { return temporaryWriter(fileName).has_value(); }

void removeStaleTemporaries(const std::filesystem::path& folder, std::filesystem::file_time_type now) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder.empty() ? std::filesystem::path(".") : folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    const std::optional<long> pid = temporaryWriter(name);
    std::error_code kindError;
    // Symlinks and non-regular entries are passed over, and O_NOFOLLOW below refuses a link
    // swapped in meanwhile. O_NONBLOCK keeps the open from waiting.
    if (!pid || !it->is_regular_file(kindError) || it->is_symlink(kindError)) continue;
    const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // A writer holds the lock until its file is renamed or removed: a held lock is a live write.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      std::error_code timeError;
      const auto changed = std::filesystem::last_write_time(it->path(), timeError);
      // A file whose time cannot be read is never old; it can still be removed when its process is
      // gone.
      const bool old = !timeError && now - changed >= kStaleTemporaryAge;
      if (old || processGone(*pid)) ::unlink(it->path().c_str());
    }
    ::close(fd);
  }
}

bool replaceableTarget(const std::filesystem::path& target, std::string* error) {
  struct stat info {};
  // stat follows a symbolic link, so a link to a regular file is accepted; any failure other than
  // ENOENT refuses the target.
  if (::stat(target.c_str(), &info) != 0) {
    if (errno == ENOENT) return true;
    setError(error, "cannot write " + target.string());
    return false;
  }
  return checkRegular(target, info, error);
}

bool writeFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                         std::string* error) {
  if (!replaceableTarget(target, error)) return false;
  const std::filesystem::path folder = target.parent_path();
  removeStaleTemporaries(folder);
  std::filesystem::path temp;
  const int fd = openTemporary(target, temp);
  if (fd < 0) {
    setError(error, "cannot create a file in " + (folder.empty() ? std::string(".") : folder.string()));
    return false;
  }
  // The bytes are on the disk before the rename can make them the user's file.
  bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, target, ec);
    ok = !ec;
  }
  // A failed write leaves nothing behind.
  if (!ok) ::unlink(temp.c_str());
  ::close(fd);  // the bytes are flushed already; the lock ends here
  if (!ok) {
    setError(error, "cannot write " + target.string());
    return false;
  }
  // The folder is flushed only on success and after the descriptor is closed; a failure there is
  // not reported.
  syncFolder(folder);
  return true;
}

bool regularFileSize(const std::filesystem::path& source, uint64_t& size, std::string* error) {
  struct stat info {};
  if (::stat(source.c_str(), &info) != 0) {
    setError(error, "cannot open " + source.string());
    return false;
  }
  if (!checkRegular(source, info, error)) return false;
  size = static_cast<uint64_t>(info.st_size);
  return true;
}

bool readWholeFile(const std::filesystem::path& source, std::vector<uint8_t>& bytes, std::string* error,
                   uint64_t maxBytes) {
  bytes.clear();
  // Without O_NONBLOCK opening a FIFO waits for a writer that may never come.
  const int fd = ::open(source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    setError(error, "cannot open " + source.string());
    return false;
  }
  auto refuse = [&](std::string text) {
    ::close(fd);
    bytes.clear();
    bytes.shrink_to_fit();
    if (!text.empty()) setError(error, std::move(text));
    return false;
  };
  struct stat info {};
  if (::fstat(fd, &info) != 0) return refuse("cannot read " + source.string());
  // The empty text keeps the reason checkRegular already set.
  if (!checkRegular(source, info, error)) return refuse({});
  // Built once, because both the size check and the growth check below use it.
  std::string tooLarge = source.string();
  tooLarge += " is larger than ";
  tooLarge += std::to_string(maxBytes);
  tooLarge += " bytes";
  if (static_cast<uint64_t>(info.st_size) > maxBytes) return refuse(tooLarge);
  bytes.resize(static_cast<size_t>(info.st_size));
  size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse("cannot read " + source.string());
    // A file that shrank after fstat ends the loop early, and bytes is cut to what was read.
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  bytes.resize(got);
  // The file may have grown since its size was taken; what follows still counts to the limit.
  uint8_t more[65536];
  // This loop runs only when the stated size was reached. With maxBytes 100 and a file of 100
  // bytes at fstat that grew to 150, 50 more bytes arrive here, and 150 > 100 refuses the file.
  while (got == static_cast<size_t>(info.st_size)) {
    const ssize_t n = ::read(fd, more, sizeof more);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse("cannot read " + source.string());
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > maxBytes) return refuse(tooLarge);
    bytes.insert(bytes.end(), more, more + n);
  }
  ::close(fd);
  return true;
}

}  // namespace tovrik::app
