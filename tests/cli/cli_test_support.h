#pragma once
// Running tovrik-cli inside a test: the arguments (and standard input) go in; stdout, stderr and
// the exit status come out, exactly as a script would see them.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "fakes/test_folder.h"

namespace tovrik::testing {

struct CliOutcome {
  int status;
  std::string out;
  std::string err;
};

// Runs the front end with `input` as its standard input.
inline CliOutcome runCliCapturing(const std::vector<std::string>& args, const std::string& input = {}) {
  std::istringstream in(input);
  std::ostringstream out, err;
  const int status = cli::runCli(args, in, out, err);
  return {status, out.str(), err.str()};
}

// A file's bytes; none when it cannot be read.
inline std::vector<uint8_t> readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A text file's contents, such as the virtual cartridge's cartridge.txt.
inline std::string readText(const std::filesystem::path& path) {
  const std::vector<uint8_t> bytes = readBytes(path);
  return {bytes.begin(), bytes.end()};
}

// A virtual cartridge folder, a data root and a settings file of the test's own, below the
// test's temporary folder; `folderArgs()` points the command line at them.
class CartridgeFolderTest : public ::testing::Test {
 protected:
  explicit CartridgeFolderTest(const std::string& prefix) : root(perTestFolder(prefix)), cartridge(root / "cartridge") {}
  void SetUp() override {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "data");
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::vector<std::string> folderArgs() const {
    return {"--settings",         (root / "settings.conf").string(), "--data-root", (root / "data").string(),
            "--virtual-cartridge", cartridge.string()};
  }
  std::filesystem::path writeFile(const std::string& name, const std::vector<uint8_t>& bytes) const {
    writeBytes(root / name, bytes);
    return root / name;
  }
  std::vector<uint8_t> readFile(const std::filesystem::path& path) const { return readBytes(path); }
  std::string cartridgeText() const { return readText(cartridge / "cartridge.txt"); }

  const std::filesystem::path root;
  const std::filesystem::path cartridge;
};

// Standard base64 with padding, written here so that the tests do not check the decoder with
// its own counterpart.
inline std::string base64Of(const std::vector<uint8_t>& bytes) {
  static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    uint32_t group = uint32_t(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= uint32_t(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= bytes[i + 2];
    out += alphabet[(group >> 18) & 63];
    out += alphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? alphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? alphabet[group & 63] : '=';
  }
  return out;
}

}  // namespace tovrik::testing
