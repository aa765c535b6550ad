/*
 * Gives each online test its own server and panel. SetUp opens a fresh database in a scratch
 * directory, adds one user, binds the HTTP front to a loopback port chosen by the system and
 * stores its address in the settings before the panel is made. RecordingHost and RecordingProgress
 * stand in for the host window and its progress window, and record each call in public fields that
 * tests read. Helpers put saves, cheat lists and firmware into the database, sign in, and drain
 * the search worker, and TearDown drops the panel before it stops the front.
 */
#pragma once
// The online panel against the reference server: a database with one user, its HTTP front on
// a free loopback port, the settings pointing at it, and a main window played by RecordingHost.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/application.h"
#include "cheats/cheat_image.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"
#include "online/rollout.h"
#include "platform/virtual/manual_clock.h"
#include "platform/virtual/memory_secret_store.h"
#include "platform/virtual/memory_settings_store.h"
#include "server/database.h"
#include "server/http_front.h"
#include "server/image_payloads.h"
#include "server/message_handler.h"
#include "server/password_hasher.h"
#include "server/session_table.h"
#include "tests/server/server_fixture.h"

namespace tovrik::online::testing {

using server::testing::ScratchDir;
using server::testing::saveFile;

// Records every text shown in order, how often the window was opened and closed, and the last
// range and position.
class RecordingProgress final : public ProgressWindow {
 public:
  void open(std::string_view text) override {
    ++opened;
    isOpen = true;
    texts.emplace_back(text);
  }
  void setText(std::string_view text) override { texts.emplace_back(text); }
  void setRange(uint32_t total) override { range = total; }
  void setPosition(uint32_t position) override {
    this->position = position;
    // onStep lets a test run code each time the position changes.
    if (onStep) onStep();
  }
  void close() override {
    ++closed;
    isOpen = false;
  }
  std::vector<std::string> texts;
  int opened = 0;
  int closed = 0;
  bool isOpen = false;
  uint32_t range = 0;
  uint32_t position = 0;
  std::function<void()> onStep;
};

struct StoredSave {
  std::string group;
  std::string name;
  std::vector<uint8_t> file;
};

struct RestoredSave {
  std::vector<uint8_t> header;
  std::vector<uint8_t> data;
};

struct Firmware {
  std::vector<uint8_t> image;
  std::string timestamp;
  bool forceUpdate = false;
};

// takeBusy and takeCable work as try-locks: each fails while already held, and takeCable also
// fails when cablePresent is false.
class RecordingHost final : public RolloutHost {
 public:
  bool inCheatView() const override { return cheatView; }
  bool panelOpen() const override { return open; }
  ProgressWindow& progress() override { return progressWindow; }
  void showSearching(bool shown) override { searching = shown; }
  void loadWebCache(platform::ListView&) override { ++webCacheLoads; }
  void setPendingFirmware(std::vector<uint8_t> image, std::string timestamp, bool forceUpdate) override {
    firmware = {std::move(image), std::move(timestamp), forceUpdate};
  }
  // Only the image is cleared; the timestamp and force mark stay as they were.
  void clearPendingFirmware() override { firmware.image.clear(); }
  void clearPendingForceMark() override { firmware.forceUpdate = false; }
  void markCartridgeModified() override { modified = true; }
  bool takeBusy() override {
    if (busy) return false;
    busy = true;
    return true;
  }
  void releaseBusy() override { busy = false; }
  bool takeCable() override {
    if (!cablePresent || cableInUse) return false;
    cableInUse = true;
    return true;
  }
  void releaseCable() override { cableInUse = false; }
  bool restoreSave(std::span<const uint8_t> header, std::span<const uint8_t> data) override {
    restored.push_back({{header.begin(), header.end()}, {data.begin(), data.end()}});
    // Notes whether the busy flag and the cable were both held during this transfer; each transfer
    // overwrites the flag, so only the last one counts.
    busyDuringTransfer = busy && cableInUse;
    // restoreSucceeds lets a test make a restore fail; storeSave always reports success.
    return restoreSucceeds;
  }
  bool storeSave(std::string_view group, std::string_view name, std::span<const uint8_t> file) override {
    stored.push_back({std::string(group), std::string(name), {file.begin(), file.end()}});
    busyDuringTransfer = busy && cableInUse;
    return true;
  }
  void refreshAfterSave() override { ++refreshes; }

  bool cheatView = false;
  bool open = true;
  bool searching = false;
  int webCacheLoads = 0;
  Firmware firmware;
  bool modified = false;
  bool busy = false;
  bool cablePresent = true;
  bool cableInUse = false;
  bool restoreSucceeds = true;
  bool busyDuringTransfer = false;
  std::vector<RestoredSave> restored;
  std::vector<StoredSave> stored;
  int refreshes = 0;
  RecordingProgress progressWindow;
};

inline constexpr const char* kUser = "alice";
inline constexpr const char* kPassword = "correct horse";
// The fixed time that the panel's clock function returns.
inline constexpr const char* kNow = "10/01/03 14:05:00";

// A cheat list as the server hands it out: a cheat image with two-byte counts.
inline std::vector<uint8_t> cheatList(const std::string& game) {
  // One game with one cheat that holds a single pair of numbers.
  std::vector<cheats::CheatImageGame> games = {{game, {{"Infinite lives", {{0x02000010, 0x0063}}}}}};
  std::vector<uint8_t> image;
  // A failed build marks the test failed but still returns whatever image was produced.
  EXPECT_TRUE(cheats::CheatImage::build(games, cheats::CountWidth::TwoBytes, image));
  return image;
}

inline std::vector<uint8_t> firmwareImage(uint8_t seed) {
  std::vector<uint8_t> raw(server::kFirmwareSize);
  // Byte i is i*7+seed, taken modulo 256: seed 1 gives 1, 8, 15, and so on, so different seeds
  // give different images.
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 7 + seed);
  return raw;
}

class OnlineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The XDG data home lies inside the scratch directory, so it is removed with it.
    const std::string home = (dir / "xdg").string();
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);  // no registration entry of the user's is read
    std::string error;
    db = server::Database::open((dir / "server.db").string(), error);
    ASSERT_TRUE(db) << error;
    std::string hash;
    // The user's stored hash is made from kPassword, the same password that rememberLogon keeps by
    // default.
    ASSERT_TRUE(server::PasswordHasher(server::HashCost::minimum()).hash(kPassword, hash));
    ASSERT_TRUE(db->addUser(kUser, hash, error)) << error;
    // Sessions read serverClock, which starts at 1000 and moves only when a test moves it.
    sessions = std::make_unique<server::SessionTable>(*db, serverClock, 600000);
    handler = std::make_unique<server::MessageHandler>(*db, *sessions);
    front = std::make_unique<server::HttpFront>(*handler, 2);
    // Port 0 lets the system choose a free port; serverUrl reads the port that was actually bound.
    ASSERT_TRUE(front->bind("127.0.0.1", 0, error)) << error;
    front->start();
    // The server address is stored before the panel is created.
    settings.put(app::kServerUrlSetting, serverUrl());
    dataRoot = dir / "data";
    std::filesystem::create_directories(dataRoot);
    panel = makePanel();
  }
  void TearDown() override {
    // The panel is destroyed before the front stops serving.
    panel.reset();
    front->stop();
    ::unsetenv("XDG_DATA_HOME");
  }

  std::string serverUrl() const {
    return "http://127.0.0.1:" + std::to_string(front->port()) + "/zentor/zentorServ.asp";
  }

  // Builds a panel over the fixture's fakes, with a date function that always returns kNow; a test
  // may call it again to get a fresh panel over the same stores.
  std::unique_ptr<CRollout> makePanel() {
    return std::make_unique<CRollout>(
        RolloutContext{ui, settings, secrets, logon, host, results, details, dataRoot, [] { return std::string(kNow); }});
  }

  // The logon details as the start-up reads them after an earlier successful sign-in.
  void rememberLogon(const std::string& user = kUser, const std::string& password = kPassword) {
    settings.put(app::kUserNameSetting, user);
    secrets.store(platform::kPasswordSecretName, password);
    // logon is read back from the stores, the same way start-up reads it.
    logon = app::readLogonDetails(settings, secrets);
  }

  bool signIn() {
    rememberLogon();
    return panel->signIn(true);
  }

  int64_t addSave(const std::string& title, const std::string& name, const std::string& description = "",
                  size_t length = 512, uint8_t fill = 0x5A) {
    server::NewSave save;
    save.title = title;
    save.name = name;
    save.description = description;
    save.date = "2003-09-01T00:00:00";
    save.file = saveFile(title, length, "", fill);
    std::string error;
    const int64_t id = db->addSave(save, error);
    // An id of 0 means the add failed, and error then holds the reason.
    EXPECT_NE(id, 0) << error;
    return id;
  }

  void setCheatList(const std::string& date, const std::vector<uint8_t>& image) {
    std::string error;
    ASSERT_TRUE(db->setImage(server::kCheatListImageId, "Cheat list", date, image, image, error)) << error;
  }
  void setFirmware(const std::string& date, const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> stream;
    std::string error;
    ASSERT_TRUE(server::firmwareStream(raw, stream, error)) << error;
    // The raw image is stored next to the stream built from it.
    ASSERT_TRUE(db->setImage(server::kFirmwareImageId, "Firmware", date, raw, stream, error)) << error;
  }

  // Lets the search worker finish and runs its SearchDone on this (the user-interface) thread.
  void finishSearch() {
    // Waiting first makes sure the worker has posted its result before runPosted empties the
    // queue.
    panel->waitForSearchWorker();
    ui.runPosted();
  }

  std::vector<std::string> messageTexts() const {
    std::vector<std::string> out;
    for (const auto& m : ui.messages) out.push_back(m.text);
    return out;
  }

  ScratchDir dir;
  platform::ManualClock serverClock{1000};
  std::unique_ptr<server::Database> db;
  std::unique_ptr<server::SessionTable> sessions;
  std::unique_ptr<server::MessageHandler> handler;
  std::unique_ptr<server::HttpFront> front;

  tovrik::testing::FakeUi ui;
  platform::MemorySettingsStore settings;
  platform::MemorySecretStore secrets;
  app::LogonDetails logon;
  RecordingHost host;
  tovrik::testing::RecordingListView results;
  tovrik::testing::RecordingListView details;
  std::filesystem::path dataRoot;
  std::unique_ptr<CRollout> panel;
};

}  // namespace tovrik::online::testing
