#pragma once
// The cartridge services wired to the virtual cartridge through the real link objects, on the
// manual clock, with what the user sees (messages, panes, progress, settings) and what went
// over the cable recorded.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cartridge/cartridge_services.h"
#include "cheats/cheat_database.h"
#include "cheats/cheat_image.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"
#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "link/hid_report_trace.h"
#include "platform/virtual/manual_clock.h"
#include "platform/virtual/memory_settings_store.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"
#include "tests/link/virtual_cable.h"

namespace tovrik::testing {

inline constexpr uint32_t kCheatAreaOffset = sim::kDefaultCheatAreaStart - sim::kRomBase;
inline constexpr uint32_t kOffsetTableOffset = sim::kDefaultOffsetTable - sim::kRomBase;
inline constexpr uint32_t kInfoBlockOffset = sim::kDefaultInfoBlock - sim::kRomBase;

// The cheat upload and its check: the cheat area found through the vector table and read back
// by its CRC.
inline const std::vector<uint8_t> kCheatUploadCommands = {link::CMD_UPDATE_CHEATS, link::CMD_GET_LONG,
                                                          link::CMD_GET_BLOCK, link::CMD_CRC};
inline std::vector<uint8_t> withCheatUpload(std::vector<uint8_t> before, std::vector<uint8_t> after) {
  before.insert(before.end(), kCheatUploadCommands.begin(), kCheatUploadCommands.end());
  before.insert(before.end(), after.begin(), after.end());
  return before;
}

inline void putLong(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}
inline uint32_t getLong(const std::vector<uint8_t>& bytes, uint32_t offset) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes[offset + i];
  return value;
}

inline std::vector<cheats::CheatImageGame> sampleGames() {
  return {
      {"Alpha Quest", {{"Infinite Lives", {{0x02001234, 0x0063}}}, {"Max Gold", {{0x03000010, 0x270F}, {0x03000012, 0}}}}},
      {"Zeta Racer", {{"Unlock All", {{0x0200ABCD, 0x00FF}}}}},
  };
}

inline std::vector<uint8_t> imageOf(const std::vector<cheats::CheatImageGame>& games) {
  std::vector<uint8_t> image;
  EXPECT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::OneByte, image));
  return image;
}

// The progress display: records what it was opened with and every bar update.
class RecordingProgress : public cartridge::ProgressDisplay {
 public:
  void open(std::string_view title) override {
    titles.emplace_back(title);
    isOpen = true;
  }
  void close() override { isOpen = false; }
  void show_transfer(uint32_t rangeMax, uint32_t position) override {
    updates.emplace_back(rangeMax, position);
    if (onUpdate) onUpdate();
  }
  std::vector<std::string> titles;
  std::vector<std::pair<uint32_t, uint32_t>> updates;
  std::function<void()> onUpdate;
  bool isOpen = false;
};

struct CartridgeBench : VirtualWire {
  // With a data root the services keep the cartridge's firmware there before an update.
  // Without `traced` the reports are not recorded (bytesSentSinceMark sees nothing), for runs
  // of many transfers.
  explicit CartridgeBench(std::filesystem::path root = {}, bool traced = true)
      : link(traced ? static_cast<platform::HidBackend&>(trace) : hid, clock, ui, linkOptions()),
        dataRoot(std::move(root)),
        services(session, environment()) {}

  cartridge::CartridgeEnvironment environment() {
    cartridge::CartridgeEnvironment env{link, ui, settings, pane, stats, cheats, &progress, {}, {}, {}, {}, dataRoot};
    env.redrawMemoryBar = [this] { ++memoryBarRedraws; };
    env.requestQuit = [this] { ++quitRequests; };
    env.showCartridgeSave = [this] { return saveView && saveView(); };
    return env;
  }

  sim::CartridgeState& state() { return cartridge.state(); }
  std::vector<uint8_t>& flash() { return cartridge.state().flash; }

  // The cheat image in the cartridge's cheat area, and the games it holds.
  void storeCartridgeImage(const std::vector<uint8_t>& image) {
    std::copy(image.begin(), image.end(), flash().begin() + kCheatAreaOffset);
  }
  std::vector<uint8_t> cartridgeImage() {
    const uint32_t length = getLong(flash(), kCheatAreaOffset) + 12;
    return {flash().begin() + kCheatAreaOffset, flash().begin() + kCheatAreaOffset + length};
  }
  std::vector<cheats::CheatImageGame> cartridgeGames() {
    const auto image = cartridgeImage();
    EXPECT_TRUE(cheats::CheatImage::verify(image));
    std::vector<uint8_t> body;
    EXPECT_TRUE(cheats::CheatImage::unpack(image, body));
    return cheats::CheatImage::parse(body, cheats::CountWidth::OneByte);
  }
  void setCheatAreaCapacity(uint32_t capacity) {
    putLong(flash(), kOffsetTableOffset + 24, sim::kDefaultCheatAreaStart + capacity);
  }

  // The command ids the cartridge accepted since the last mark.
  void mark() {
    marked = cartridge.acceptedCommands().size();
    clearRecords();
  }
  std::vector<uint8_t> commandsSinceMark() const {
    const auto& all = cartridge.acceptedCommands();
    return {all.begin() + static_cast<std::ptrdiff_t>(std::min(marked, all.size())), all.end()};
  }
  bool sentSinceMark(uint8_t command) const {
    const auto sent = commandsSinceMark();
    return std::find(sent.begin(), sent.end(), command) != sent.end();
  }
  // Every data byte the PC sent since the mark, in order.
  std::vector<uint8_t> bytesSentSinceMark() const { return sentBytes(); }
  std::vector<std::string> messageTexts() const {
    std::vector<std::string> texts;
    for (const auto& m : ui.messages) texts.push_back(m.text);
    return texts;
  }

  // Start-up with a cartridge that answers: connected, database read.
  void connect() {
    services.startUp();
    ASSERT_TRUE(session.connected) << lines.str();
    ui.messages.clear();
  }

  link::CartridgeLink link;
  platform::MemorySettingsStore settings;
  RecordingListView pane;
  RecordingListView stats;
  cheats::CheatDatabase cheats{ui};
  RecordingProgress progress;
  cartridge::CartridgeSession session;
  std::filesystem::path dataRoot;
  cartridge::CartridgeServices services;
  int memoryBarRedraws = 0;
  int quitRequests = 0;
  std::function<bool()> saveView;  // the window's save view, when it is shown
  size_t marked = 0;
};

}  // namespace tovrik::testing
