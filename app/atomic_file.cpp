#include "app/atomic_file.h"

#include <cstdio>
#include <random>
#include <system_error>

namespace tovrik::app {
namespace {

void setError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

// Opens a temporary file beside `target` that did not exist before ("x": exclusive create).
std::FILE* openTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
  std::random_device entropy;
  std::mt19937_64 random(entropy());
  for (int attempt = 0; attempt < 16; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%016llx", static_cast<unsigned long long>(random()));
    temp = target;
    temp += suffix;
    if (std::FILE* file = std::fopen(temp.c_str(), "wbx")) return file;
  }
  return nullptr;
}

}  // namespace

bool writeFileAtomically(const std::filesystem::path& target, std::span<const uint8_t> bytes,
                         std::string* error) {
  std::filesystem::path temp;
  std::FILE* file = openTemporary(target, temp);
  if (!file) {
    setError(error, "cannot create a file in " + target.parent_path().string());
    return false;
  }
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = std::fflush(file) == 0 && ok;
  ok = std::fclose(file) == 0 && ok;
  std::error_code ec;
  if (ok) {
    std::filesystem::rename(temp, target, ec);
    ok = !ec;
  }
  if (!ok) {
    std::filesystem::remove(temp, ec);
    setError(error, "cannot write " + target.string());
  }
  return ok;
}

bool readWholeFile(const std::filesystem::path& source, std::vector<uint8_t>& bytes, std::string* error) {
  bytes.clear();
  std::error_code ec;
  if (std::filesystem::is_directory(source, ec)) {
    setError(error, source.string() + " is a folder");
    return false;
  }
  std::FILE* file = std::fopen(source.c_str(), "rb");
  if (!file) {
    setError(error, "cannot open " + source.string());
    return false;
  }
  uint8_t buffer[65536];
  size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  const bool ok = !std::ferror(file);
  std::fclose(file);
  if (!ok) {
    bytes.clear();
    setError(error, "cannot read " + source.string());
  }
  return ok;
}

}  // namespace tovrik::app
