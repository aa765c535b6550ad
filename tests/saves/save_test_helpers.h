#pragma once
// A temporary data root, save file bytes built field by field, and a scripted cartridge for the
// save library, so that a test states the files on disk and what the cartridge reports.

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/atomic_file.h"
#include "saves/save_cartridge.h"
#include "saves/save_file.h"
#include "fakes/test_folder.h"

namespace tovrik::saves::testing {

class TempDataRoot : public ::testing::Test {
 protected:
  // The root is known from construction on, so members built from it can use it.
  TempDataRoot()
      : root(tovrik::testing::perTestFolder("tovrik-saves")) {}
  void SetUp() override {
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "saves");
  }
  void TearDown() override { std::filesystem::remove_all(root); }

  std::filesystem::path saves() const { return root / "saves"; }

  static void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  static std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    app::readWholeFile(path, bytes);
    return bytes;
  }

  std::filesystem::path root;
};

// Data of `size` bytes that differs at every position and between saves.
inline std::vector<uint8_t> patternData(size_t size, uint8_t seed = 1) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 7 + seed) ^ (i >> 8));
  return data;
}

inline SaveHeader headerFor(uint32_t type, uint32_t gameId, std::string_view title, uint32_t dataLength,
                            std::string comment = {}, uint32_t chipId = 0) {
  SaveHeader header;
  header.gameId = gameId;
  header.setTitle(title);
  header.saveType = type;
  header.checksum = 0x1234;
  header.dataLength = dataLength;
  header.chipId = chipId;
  header.comment = std::move(comment);
  return header;
}

inline std::vector<uint8_t> saveFileBytes(const SaveHeader& header, const std::vector<uint8_t>& data) {
  const HeaderBytes bytes = header.bytes();
  std::vector<uint8_t> file(kHeaderSize + data.size());
  std::copy(bytes.begin(), bytes.end(), file.begin());
  std::copy(data.begin(), data.end(), file.begin() + kHeaderSize);
  return file;
}

// A cartridge whose inserted game is set by the test; it records what it was asked to do.
class ScriptedCartridge : public SaveCartridge {
 public:
  bool getSaveInfo(CartridgeSave& save) override {
    ++infoRequests;
    if (refusesInfo) {
      save = {};
      return false;
    }
    save = inserted;
    return inserted.saveType != 0 || !inserted.title.empty();
  }
  bool backupSave(const std::filesystem::path& path) override {
    backups.push_back(path);
    if (!backupSucceeds) return false;
    std::vector<uint8_t> file = saveFileBytes(
        headerFor(inserted.saveType, inserted.gameId, inserted.title, uint32_t(backupData.size())), backupData);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
    return true;
  }
  bool restoreSave(std::span<const uint8_t> data, const HeaderBytes& header) override {
    restored.push_back({std::vector<uint8_t>(data.begin(), data.end()), header});
    return restoreSucceeds;
  }

  struct Restore {
    std::vector<uint8_t> data;
    HeaderBytes header;
  };
  CartridgeSave inserted;
  std::vector<uint8_t> backupData;
  bool backupSucceeds = true;
  bool restoreSucceeds = true;
  bool refusesInfo = false;  // the identification is refused, as after a fault on the line
  int infoRequests = 0;
  std::vector<std::filesystem::path> backups;
  std::vector<Restore> restored;
};

}  // namespace tovrik::saves::testing
