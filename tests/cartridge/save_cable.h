#pragma once
// The virtual cable with a game inserted whose save memory is set by the test, and a temporary
// folder for the files a backup writes.

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/atomic_file.h"
#include "app/crc16.h"
#include "link/save_types.h"
#include "link/virtual_cable.h"
#include "saves/save_file.h"
#include "fakes/test_folder.h"

namespace tovrik::cartridge::testing {

inline std::vector<uint8_t> memoryPattern(size_t size, uint8_t seed) {
  std::vector<uint8_t> data(size);
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>((i * 13 + seed) ^ (i >> 9));
  return data;
}

class CartridgeWithSave : public ::testing::Test {
 protected:
  CartridgeWithSave()
      : folder(tovrik::testing::perTestFolder("tovrik-save-cable")) {}
  void SetUp() override {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    cable.openAndSettle();
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // Inserts a game whose save memory of `type` holds a pattern.
  void insert(uint8_t type, std::string title = "ADVANCEWARS", uint16_t id = 0x4157, uint16_t chip = 0) {
    auto& game = cable.cartridge.state().game;
    game.title = std::move(title);
    game.id = id;
    game.saveType = type;
    game.chipId = chip;
    const link::SaveType* entry = link::findSaveType(type);
    game.saveData = memoryPattern(entry ? entry->dataSize : 0, type);
  }
  std::vector<uint8_t> saveMemory() const { return cable.cartridge.state().game.saveData; }
  static std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::vector<uint8_t> bytes;
    app::readWholeFile(path, bytes);
    return bytes;
  }

  tovrik::testing::VirtualCable cable;
  std::filesystem::path folder;
};

}  // namespace tovrik::cartridge::testing
