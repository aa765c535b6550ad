// The main window's commands against the virtual cartridge, through the real link and the
// real cheat, save and cartridge objects, with what the user sees recorded.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "cartridge/firmware_image.h"
#include "cheats/cheat_image.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"
#include "link/cartridge_link.h"
#include "link/command_ids.h"
#include "link/rom_layout.h"
#include "platform/usb_bus.h"
#include "platform/virtual/manual_clock.h"
#include "platform/virtual/memory_secret_store.h"
#include "platform/virtual/memory_settings_store.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"
#include "window/command_table.h"
#include "window/main_window_logic.h"

namespace tovrik::window {
namespace {

using platform::MessageAnswer;
using platform::MessageIcon;
using Strings = std::vector<std::string>;

// Offset of the cheat area inside the cartridge's flash array, found by subtracting the ROM base
// from the area's start address, so cartridgeGames can index `flash` with it directly.
constexpr uint32_t kCheatArea = sim::kDefaultCheatAreaStart - sim::kRomBase;

// What the logic asked the window to do.
class RecordingSurface final : public WindowSurface {
 public:
  void redrawButton(int button) override { redrawnButtons.push_back(button); }
  void redrawMemoryBar() override { ++memoryBarRedraws; }
  void redrawWindow() override { ++windowRedraws; }
  void placePanel(skinning::SkinPoint offset, bool shown) override { panelPlaces.push_back({offset, shown}); }
  void showSearching(bool) override {}
  bool trayIconShown() override { return trayShown; }
  void hideWindow() override { calls.push_back("hide"); }
  void minimiseWindow() override { calls.push_back("minimise"); }
  void showWindow() override { calls.push_back("show"); }
  void showAbout() override { calls.push_back("about"); }
  bool openUrl(std::string_view url) override {
    calls.push_back("open " + std::string(url));
    return true;
  }
  void endWindow() override { calls.push_back("end"); }
  void showNotice(std::string_view text) override { notices.emplace_back(text); }
  void focusPane(int pane) override { focused.push_back(pane); }

  std::vector<int> redrawnButtons;
  int memoryBarRedraws = 0;
  int windowRedraws = 0;
  std::vector<std::pair<skinning::SkinPoint, bool>> panelPlaces;
  bool trayShown = true;
  // Window-level actions in the order they were asked for, such as "hide", "minimise", "open
  // <url>" and "end".
  Strings calls;
  Strings notices;
  std::vector<int> focused;
};

// The titles of the progress steps the logic opened.
class RecordingProgress final : public cartridge::ProgressDisplay {
 public:
  void open(std::string_view title) override { titles.emplace_back(title); }
  void close() override {}
  void show_transfer(uint32_t, uint32_t) override {}
  Strings titles;
};

// Each call returns an empty folder of its own: the process id keeps parallel test runs apart and
// the static serial keeps benches in one run apart; anything left from an earlier run is removed
// first.
std::filesystem::path freshRoot() {
  static int serial = 0;
  auto root = std::filesystem::temp_directory_path() /
              ("tovrik-window-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  return root;
}

// The two games of the PC database each bench starts with, each with one cheat of one address and
// value pair.
std::vector<cheats::CheatImageGame> pcGames() {
  return {{"Alpha Quest", {{"Infinite Lives", {{0x02001234, 0x0063}}}}},
          {"Zeta Racer", {{"Unlock All", {{0x0200ABCD, 0x00FF}}}}}};
}

// Writes the bytes as they are, with no text-mode translation; an empty vector makes an empty
// file.
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The window's logic over a virtual cartridge with an empty cheat area and a 64K EEPROM save,
// and a PC database of two games.
struct WindowBench {
  // The PC database file has to exist before the logic is built, because initialise fills list 1
  // from it; it is built with two-byte counts, the width the PC file is read back with.
  WindowBench() {
    std::vector<uint8_t> image;
    EXPECT_TRUE(cheats::CheatImage::build(pcGames(), cheats::CountWidth::TwoBytes, image));
    std::filesystem::create_directories(root / "cheats");
    writeFile(root / "cheats" / "pccheats.fcd", image);
    logic = std::make_unique<MainWindowLogic>(context());
  }
  // The logic is destroyed before its data folder is removed, so nothing it does on the way out
  // can land in a folder that is already gone.
  ~WindowBench() {
    logic.reset();
    std::filesystem::remove_all(root);
  }

  // The context holds the bench's own objects, so every logic built from it drives the same
  // cartridge, lists and recorders. tryItOut is copied when the context is made, so a test that
  // changes it has to build a new logic.
  MainWindowContext context() {
    MainWindowContext c{ui, settings, secrets, logon, link, surface};
    // List number n in the tests is lists[n - 1]; the context's lists array is filled in that same
    // order.
    for (size_t i = 0; i < lists.size(); ++i) c.lists[i] = &lists[i];
    c.panelClosedOffset = {362, 44};
    c.panelOpenOffset = {612, 44};
    c.dataRoot = root;
    // The two callbacks capture the bench, so they count finished commands and collect printed
    // lines for as long as the bench lives.
    c.afterCommand = [this] { ++commandsFinished; };
    c.printLine = [this](std::string_view line) { printed += line; };
    c.tryItOut = tryItOut;
    c.progress = &progress;
    return c;
  }
  link::CartridgeLinkOptions linkOptions() {
    link::CartridgeLinkOptions o;
    o.bus = &bus;
    o.diagnostics = &diagnostics;
    return o;
  }

  // Clears the messages initialise showed, so a test sees only the messages its own steps cause.
  void start() {
    logic->initialise();
    ui.messages.clear();
  }
  testing::RecordingListView& list(int number) { return lists[static_cast<size_t>(number - 1)]; }
  // Selects the displayed row of that text in list `number`.
  void select(int number, const std::string& text) {
    const auto texts = list(number).texts();
    const auto it = std::find(texts.begin(), texts.end(), text);
    ASSERT_NE(it, texts.end()) << text;
    list(number).setSelected(static_cast<int>(it - texts.begin()), true);
  }
  Strings messageTexts() const {
    Strings texts;
    for (const auto& m : ui.messages) texts.push_back(m.text);
    return texts;
  }
  // Reads the cheat image the logic last wrote to the virtual flash. It returns an empty list when
  // nothing valid is there, so the close tests can count zero games written.
  std::vector<cheats::CheatImageGame> cartridgeGames() {
    const auto& flash = cartridge.state().flash;
    uint32_t length = 0;
    // The length is read as four little-endian bytes: the byte at offset 3 ends up in the top
    // position, so bytes 0x10, 0x02, 0x00, 0x00 give 0x0210, which is 528.
    for (int i = 3; i >= 0; --i) length = (length << 8) | flash[kCheatArea + static_cast<uint32_t>(i)];
    // Copies the stored length plus 12 more bytes from the area's start, so a length of 528 gives
    // a 540-byte image for verify and unpack.
    std::vector<uint8_t> image(flash.begin() + kCheatArea, flash.begin() + kCheatArea + length + 12);
    std::vector<uint8_t> body;
    if (!cheats::CheatImage::verify(image) || !cheats::CheatImage::unpack(image, body)) return {};
    // The cartridge's image is parsed with one-byte counts, unlike the PC file's two-byte counts.
    return cheats::CheatImage::parse(body, cheats::CountWidth::OneByte);
  }
  size_t commandCount() const { return cartridge.acceptedCommands().size(); }

  // Members are initialised in declaration order: root comes first because the constructor body
  // writes into it, and bus and diagnostics come before link because linkOptions reads their
  // addresses.
  std::filesystem::path root = freshRoot();
  platform::ManualClock clock;
  sim::VirtualCartridge cartridge{clock};
  sim::VirtualHidBackend hid{cartridge};
  sim::VirtualUsbBus bus{cartridge};
  testing::FakeUi ui;
  std::ostringstream diagnostics;
  // The link talks to the virtual cartridge through the HID backend and uses the bus to list
  // devices, so both see the same simulated hardware.
  link::CartridgeLink link{hid, clock, ui, linkOptions()};
  platform::MemorySettingsStore settings;
  platform::MemorySecretStore secrets;
  app::LogonDetails logon;
  RecordingSurface surface;
  std::array<testing::RecordingListView, 6> lists;
  int commandsFinished = 0;
  std::string printed;
  bool tryItOut = false;
  RecordingProgress progress;
  // Declared last so it is destroyed first, while every object its context refers to still exists.
  std::unique_ptr<MainWindowLogic> logic;
};

// The callback passed to initialise stands in for loading the skin. It records whether the data
// folders already exist and whether the device link is already set, so the expected order is
// folders, then skin, then the cartridge.
TEST(MainWindowStartUp, ReadsBothPanesUnderTheBusyFlagAfterTheSkin) {
  WindowBench bench;
  Strings order;
  bool busyDuringSkin = true;
  bench.logic->initialise([&] {
    order.push_back(std::filesystem::is_directory(bench.root / "saves") ? "folders" : "no folders");
    busyDuringSkin = bench.logic->session().busy;
    order.push_back(bench.logic->session().device_link ? "cable" : "skin");
  });
  // The busy flag is false during the skin step; both panes are read afterwards, and the flag is
  // clear again once start-up ends.
  EXPECT_EQ(order, (Strings{"folders", "skin"}));
  EXPECT_FALSE(busyDuringSkin);
  EXPECT_TRUE(bench.logic->session().cable_present);
  EXPECT_TRUE(bench.logic->session().connected);
  EXPECT_FALSE(bench.logic->session().busy);
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>"}));
  EXPECT_TRUE(bench.ui.messages.empty()) << bench.messageTexts().front();
  EXPECT_EQ(bench.logic->view(), View::Cheat);
}

// Every button is pressed while busy is set. The test expects no cartridge command, no message, no
// view change, and busy and modified both left as they were.
TEST(MainWindowCommands, APressWhileACommandRunsDoesNothingAndLeavesTheFlagAlone) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Alpha Quest");
  bench.logic->session().modified = true;
  for (int button = 1; button <= kButtonCount; ++button) {
    // Set again on each pass so that one button clearing it cannot let the later buttons through
    // unnoticed.
    bench.logic->session().busy = true;
    const size_t commands = bench.commandCount();
    bench.logic->pressButton(static_cast<Button>(button));
    EXPECT_TRUE(bench.logic->session().busy) << "button " << button;
    EXPECT_TRUE(bench.logic->session().modified) << "button " << button;
    EXPECT_EQ(bench.commandCount(), commands) << "button " << button;
    EXPECT_TRUE(bench.ui.messages.empty()) << "button " << button << ": " << bench.messageTexts().front();
    EXPECT_EQ(bench.logic->view(), View::Cheat) << "button " << button;
  }
  EXPECT_FALSE(bench.logic->windowEnded());
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>"}));
}

// Copying a game to the cartridge only changes the lists and marks the session modified; writing
// to the cartridge is a separate step.
TEST(MainWindowCommands, CopyToTheCartridgeMarksItModifiedBlinksAndButton12WritesIt) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Zeta Racer");
  bench.logic->pressButton(Button::CopyToCartridge);
  EXPECT_TRUE(bench.logic->session().modified);
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Zeta Racer"}));

  // Two of every four status ticks light button 12.
  int lit = 0;
  for (int tick = 0; tick < 8; ++tick) {
    bench.logic->statusTick();
    lit += bench.logic->buttonLit(Button::SaveToCartridge) ? 1 : 0;
  }
  EXPECT_EQ(lit, 4);

  bench.logic->pressButton(Button::SaveToCartridge);
  EXPECT_FALSE(bench.logic->session().modified);
  EXPECT_FALSE(bench.logic->buttonLit(Button::SaveToCartridge));
  // The cartridge now holds exactly the one copied game, read back through verify, unpack and
  // parse.
  ASSERT_EQ(bench.cartridgeGames().size(), 1u);
  EXPECT_EQ(bench.cartridgeGames()[0].name, "Zeta Racer");
  for (int tick = 0; tick < 4; ++tick) {
    bench.logic->statusTick();
    EXPECT_FALSE(bench.logic->buttonLit(Button::SaveToCartridge));
  }
}

// Each case runs on a fresh bench. A selection of more than one item gives a Stop error, exactly
// one item opens one dialog, and none does nothing at all.
TEST(MainWindowCommands, EditTakesExactlyOneSelectedItemOrSave) {
  const struct {
    View view;
    Strings selected;
    Strings messages;
    size_t dialogs;
  } cases[] = {
      {View::Cheat, {}, {}, 0},
      {View::Cheat, {"Alpha Quest", "Zeta Racer"}, {"Please select only one item to edit"}, 0},
      {View::Cheat, {"Alpha Quest"}, {}, 1},
      {View::Save, {}, {}, 0},
      // The library shows the names as typed.
      {View::Save, {"First run", "Second run"}, {"Please select only one save to edit"}, 0},
      {View::Save, {"First run"}, {}, 1},
  };
  for (const auto& c : cases) {
    WindowBench bench;
    bench.start();
    // In the Save view, two backups are made through CopyToPc, each taking the next queued
    // save-game dialog result; the typed names have underscores, and the list shows them with
    // spaces.
    if (c.view == View::Save) {
      bench.logic->pressButton(Button::SaveView);
      for (const char* name : {"First_run", "Second_run"}) {
        bench.ui.saveGameResults.push_back({false, name, "backup"});
        bench.logic->pressButton(Button::CopyToPc);
      }
      // The backups can leave rows selected, so the selection is cleared before the case's own
      // rows are picked.
      bench.list(1).clearSelection();
    }
    for (const auto& text : c.selected) bench.select(1, text);
    // Without a row, the press only makes the PC pane active, which is the pane Edit acts on.
    bench.logic->panePressed(Pane::Pc, std::nullopt);
    bench.ui.messages.clear();
    bench.ui.dialogs.clear();
    bench.logic->pressButton(Button::Edit);
    EXPECT_EQ(bench.messageTexts(), c.messages);
    if (!c.messages.empty()) {
      EXPECT_EQ(bench.ui.messages[0].caption, "Error");
      EXPECT_EQ(bench.ui.messages[0].icon, MessageIcon::Stop);
    }
    EXPECT_EQ(bench.ui.dialogs.size(), c.dialogs);
  }
}

// The server URL gets no answer. Logon opens its dialog, Search refuses before signing in, and the
// two close buttons go through the Internet command, which reports the failed connection.
TEST(MainWindowCommands, ThePanelsButtonsSignInSearchAndCloseThroughTheInternetCommand) {
  // No server answers: a sign-in is refused, and the close buttons' Internet command says so.
  const struct {
    PanelButton button;
    bool closes;
    std::string dialog;
    std::string lastMessage;
  } cases[] = {
      {PanelButton::Logon, false, "Configure Network Logon", ""},
      {PanelButton::Search, false, "", "You are not signed in.\nPress the logon button to sign in, then search again."},
      {PanelButton::Close, true, "", "Failed to establish internet connection"},
      {PanelButton::SecondClose, true, "", "Failed to establish internet connection"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.button));
    WindowBench bench;
    bench.start();
    bench.settings.put("ServerURL", "http://127.0.0.1:9/zentor/zentorServ.asp");
    bench.logon = {"alice", "secret-password", true};
    bench.ui.logonResults.push_back({false, "alice", "secret-password"});
    bench.logic->pressButton(Button::SaveView);
    bench.ui.messages.clear();
    bench.ui.dialogs.clear();
    // The return value says whether the button closes the panel: true only for the two close
    // buttons.
    EXPECT_EQ(bench.logic->pressPanelButton(c.button), c.closes);
    Strings dialogs;
    for (const auto& d : bench.ui.dialogs) dialogs.push_back(d.title);
    EXPECT_EQ(dialogs, c.dialog.empty() ? Strings{} : Strings{c.dialog});
    if (!c.lastMessage.empty()) {
      ASSERT_FALSE(bench.ui.messages.empty());
      EXPECT_EQ(bench.ui.messages.back().text, c.lastMessage);
    }
    // Whatever the outcome, busy is clear again afterwards.
    EXPECT_FALSE(bench.logic->session().busy);
  }
}

// Runs once in each mode. The logic is rebuilt after tryItOut is set, because the context copies
// that flag when it is made.
TEST(MainWindowCommands, ARefusedSignInKeepsTheNameAndOffersTheDemosPasswordOnlyInTheTryItOutMode) {
  for (const bool tryItOut : {false, true}) {
    SCOPED_TRACE(tryItOut);
    WindowBench bench;
    bench.tryItOut = tryItOut;
    bench.logic = std::make_unique<MainWindowLogic>(bench.context());
    bench.start();
    bench.settings.put("ServerURL", "http://127.0.0.1:9/zentor/zentorServ.asp");
    bench.secrets.store(platform::kPasswordSecretName, "demo-password");
    bench.ui.logonResults.push_back({false, "alice", "wrong-password"});
    // The first press has no logon details, so the dialog takes the queued refused result and the
    // panel stays shut; the second press opens the dialog again, starting with the name typed the
    // first time.
    bench.logic->pressButton(Button::Internet);
    EXPECT_FALSE(bench.logic->panelOpen());
    bench.logic->pressButton(Button::Internet);
    ASSERT_EQ(bench.ui.dialogs.size(), 2u);
    EXPECT_EQ(bench.ui.dialogs[1].title, "Configure Network Logon");
    EXPECT_EQ(bench.ui.dialogs[1].initialText, "alice");
    // The stored password is filled into the logon details only in try-it-out mode; otherwise the
    // password stays empty.
    EXPECT_EQ(bench.logon.password, tryItOut ? "demo-password" : "");
  }
}

TEST(MainWindowCommands, AClickShowsTheStatisticsOfTheOneSelectedRow) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Alpha Quest");
  // A click on a selected row makes its pane active and fills the details list 4 with that row's
  // statistics.
  bench.logic->panePressed(Pane::Pc, 1);
  EXPECT_EQ(bench.logic->activePane(), Pane::Pc);
  EXPECT_FALSE(bench.list(4).texts().empty());
  bench.logic->panePressed(Pane::Cartridge, std::nullopt);
  EXPECT_EQ(bench.logic->activePane(), Pane::Cartridge);
}

// The close question appears once, with three answers. The window ends on Save or Discard; it
// stays on Cancel, or on Save when the cartridge refuses the upload, and then the session is still
// modified.
TEST(MainWindowClose, AsksOnceWithSaveDiscardAndCancelAndOnlyCancelOrAFailedWriteKeepsTheWindow) {
  const struct {
    MessageAnswer answer;
    bool refused;  // the cartridge refuses the upload
    bool ends;
    bool stillModified;
    size_t gamesWritten;
  } cases[] = {
      {MessageAnswer::Save, false, true, false, 1},
      {MessageAnswer::Discard, false, true, false, 0},
      {MessageAnswer::Cancel, false, false, true, 0},
      {MessageAnswer::Save, true, false, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.answer));
    WindowBench bench;
    bench.start();
    bench.select(1, "Alpha Quest");
    bench.logic->pressButton(Button::CopyToCartridge);
    // Queues one refusal from the virtual cartridge, so the write triggered by Save fails.
    if (c.refused) bench.cartridge.addFault({sim::FaultKind::Refuse, sim::Direction::ToPc, 0, 0, 0});
    bench.ui.answers.push_back(c.answer);
    bench.logic->pressButton(Button::Close);
    ASSERT_FALSE(bench.ui.messages.empty());
    EXPECT_EQ(bench.ui.messages[0].text, "OK to Save changes made to GBA?");
    EXPECT_EQ(bench.ui.messages[0].buttons, platform::MessageButtons::SaveDiscardCancel);
    EXPECT_EQ(bench.logic->windowEnded(), c.ends);
    EXPECT_EQ(bench.surface.calls, c.ends ? Strings{"end"} : Strings{});
    EXPECT_EQ(bench.logic->session().modified, c.stillModified);
    // Zero games means cartridgeGames found no valid image, so nothing was written.
    EXPECT_EQ(bench.cartridgeGames().size(), c.gamesWritten);
  }
}

// Switching views asks with OK and Cancel only. Cancel here drops the changes and still switches
// to the Save view.
TEST(MainWindowClose, TheViewSwitchKeepsItsTwoAnswersAndCancelThereDiscards) {
  WindowBench bench;
  bench.start();
  bench.logic->session().modified = true;
  bench.ui.answers.push_back(MessageAnswer::Cancel);
  bench.logic->pressButton(Button::SaveView);
  ASSERT_EQ(bench.ui.messages.size(), 1u);
  EXPECT_EQ(bench.ui.messages[0].buttons, platform::MessageButtons::OkCancel);
  EXPECT_FALSE(bench.logic->session().modified);
  EXPECT_EQ(bench.logic->view(), View::Save);
}

// The cartridge's own firmware with its first version field raised: a newer one.
std::vector<uint8_t> newerFirmware() {
  // Starts from the firmware the virtual cartridge ships with and finds its info block so the
  // version field can be raised.
  auto image = sim::CartridgeState::makeDefault().flash;
  const auto layout = cartridge::locateFirmwareLayout(image);
  EXPECT_TRUE(layout);
  if (layout) image[layout->infoOffset + link::kInfoFirstVersion] = 2;
  image[0x1000] ^= 0xA5;  // a mark that tells the flashed image from the old one
  return image;
}

// The firmware question is asked before the write. No writes only the cheats and keeps the
// firmware pending; Yes flashes the new image, stores a copy under the data folder, shows its
// message and ends the window.
TEST(MainWindowFirmware, WriteAsksFirstAndLaterWritesOnlyTheCheatsWhileNowFlashesKeepsAndEnds) {
  for (const MessageAnswer answer : {MessageAnswer::No, MessageAnswer::Yes}) {
    SCOPED_TRACE(static_cast<int>(answer));
    WindowBench bench;
    bench.start();
    bench.select(1, "Zeta Racer");
    bench.logic->pressButton(Button::CopyToCartridge);
    const auto oldFlash = bench.cartridge.state().flash;
    // Makes a newer firmware pending, as if one had been fetched, so the next write has to offer
    // it.
    bench.logic->session().firmware = cartridge::PendingFirmware{newerFirmware(), "2026-12-01 10:00:00", false};
    bench.ui.answers.push_back(answer);
    bench.logic->pressButton(Button::SaveToCartridge);
    ASSERT_FALSE(bench.ui.messages.empty());
    const auto& question = bench.ui.messages[0];
    EXPECT_EQ(question.caption, "Cartridge firmware update");
    EXPECT_EQ(question.buttons, platform::MessageButtons::YesNo);
    EXPECT_NE(question.text.find("version 2.0.1 replaces version 1.0.1"), std::string::npos) << question.text;
    EXPECT_NE(question.text.find((bench.root / "firmware").string()), std::string::npos) << question.text;
    EXPECT_NE(question.text.find("The program ends"), std::string::npos) << question.text;
    const auto& flash = bench.cartridge.state().flash;
    if (answer == MessageAnswer::No) {
      EXPECT_EQ(bench.ui.messages.size(), 1u) << bench.messageTexts().back();
      // The byte at 0x1000 was flipped in newerFirmware, so an unchanged byte there shows the new
      // image was not flashed.
      EXPECT_EQ(flash[0x1000], oldFlash[0x1000]);
      ASSERT_EQ(bench.cartridgeGames().size(), 1u);
      EXPECT_EQ(bench.cartridgeGames()[0].name, "Zeta Racer");
      EXPECT_TRUE(bench.logic->session().firmware);
      EXPECT_FALSE(bench.logic->windowEnded());
      EXPECT_FALSE(std::filesystem::exists(bench.root / "firmware"));
      EXPECT_EQ(std::count(bench.progress.titles.begin(), bench.progress.titles.end(), "Updating the cartridge firmware"),
                0);
    } else {
      // The progress dialog says what it does while the flash is programmed.
      EXPECT_EQ(std::count(bench.progress.titles.begin(), bench.progress.titles.end(), "Updating the cartridge firmware"),
                1);
      EXPECT_NE(flash[0x1000], oldFlash[0x1000]);
      EXPECT_EQ(bench.messageTexts().back(), std::string(cartridge::kFirmwareUpdatedMessage));
      EXPECT_TRUE(bench.logic->windowEnded());
      ASSERT_TRUE(std::filesystem::is_directory(bench.root / "firmware"));
      EXPECT_FALSE(std::filesystem::is_empty(bench.root / "firmware"));
    }
  }
}

// With busy set, both the adapter's removal and the close request wait: the link, the cartridge
// list and the window all stay as they were until a command finishes.
TEST(MainWindowClose, ACloseOrTheAdaptersRemovalDuringACommandWaitsForItsEnd) {
  WindowBench bench;
  bench.start();
  std::vector<platform::UsbDeviceInfo> devices;
  ASSERT_TRUE(bench.bus.listDevices(devices));
  ASSERT_FALSE(devices.empty());
  const platform::UsbDeviceInfo adapter = devices.front();
  // The first device the virtual bus lists is the adapter, so its removal really concerns the
  // link's cable.
  ASSERT_TRUE(bench.link.port.isAdapter(adapter));

  bench.logic->session().busy = true;
  bench.logic->cableRemoved(adapter);
  bench.logic->closeRequested();
  EXPECT_TRUE(bench.logic->session().device_link);
  EXPECT_EQ(bench.list(2).count(), 1);
  EXPECT_TRUE(bench.surface.calls.empty());

  bench.logic->session().busy = false;
  // Any command's end runs the waiting steps in turn: the link is dropped, the cartridge list
  // empties, then the window ends.
  bench.logic->pressButton(Button::Cartridge);  // the end of the next command runs what waited
  EXPECT_FALSE(bench.logic->session().device_link);
  EXPECT_FALSE(bench.logic->session().connected);
  EXPECT_EQ(bench.list(2).count(), 0);
  EXPECT_EQ(bench.surface.calls, (Strings{"end"}));
}

// terminate neither asks nor writes; it prints one fixed line about the dropped changes and ends
// the window. shutDown then sends the cartridge commands, the last of which gives the console's
// screen back.
TEST(MainWindowClose, TerminateDropsUnsavedChangesWithOneLineAndNoQuestion) {
  WindowBench bench;
  bench.start();
  bench.logic->session().modified = true;
  bench.logic->terminate();
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_EQ(bench.printed, std::string(kUnsavedChangesDroppedLine));
  EXPECT_EQ(bench.surface.calls, (Strings{"end"}));
  // Counted after terminate, so the assertion below proves shutDown itself sent at least one
  // command.
  const size_t before = bench.commandCount();
  bench.logic->shutDown();
  // The console's screen is handed back.
  const auto& sent = bench.cartridge.acceptedCommands();
  ASSERT_GT(sent.size(), before);
  EXPECT_EQ(sent.back(), link::CMD_UNLOCK_UI);
  EXPECT_FALSE(bench.logic->session().device_link);
}

// A folder, a FIFO and a device node are each refused with one error naming the path, and no
// command reaches the cartridge. A folder on the PC pane, or any drop while busy, shows nothing.
TEST(MainWindowDrops, OnlyARegularFileDroppedOnTheCartridgePaneIsRead) {
  WindowBench bench;
  bench.start();
  const auto folder = bench.root / "a-folder";
  std::filesystem::create_directories(folder);
  const auto fifo = bench.root / "a-fifo";
  // mkfifo gives a path that exists but is not a regular file; 0600 restricts it to the test's
  // user.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const auto& file : {folder, fifo, std::filesystem::path("/dev/zero")}) {
    bench.ui.messages.clear();
    const size_t commands = bench.commandCount();
    bench.logic->filesDropped(Pane::Cartridge, {file});
    ASSERT_EQ(bench.ui.messages.size(), 1u) << file;
    EXPECT_EQ(bench.ui.messages[0].text, "Unable to upload multiboot game\n" + file.string() + " is not a game file");
    EXPECT_EQ(bench.ui.messages[0].caption, "Error");
    EXPECT_EQ(bench.commandCount(), commands);
  }
  bench.ui.messages.clear();
  const size_t commands = bench.commandCount();
  bench.logic->filesDropped(Pane::Pc, {folder});
  bench.logic->session().busy = true;
  bench.logic->filesDropped(Pane::Cartridge, {folder});
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_EQ(bench.commandCount(), commands);
}

// The Save view reads the console's save into list 2 and sets the indicator to 1; a backup then
// writes exactly one .qbk file named after the typed name, somewhere under the saves folder.
TEST(MainWindowViews, TheSaveViewShowsTheConsolesSaveAndBacksItUp) {
  WindowBench bench;
  bench.start();
  bench.logic->pressButton(Button::SaveView);
  EXPECT_EQ(bench.logic->view(), View::Save);
  EXPECT_EQ(bench.logic->indicatorState(), 1);
  ASSERT_EQ(bench.list(2).count(), 1);
  EXPECT_NE(bench.list(2).text(0), "No savegame detected");
  // The PC database was saved on the way out of the cheat view.
  EXPECT_TRUE(std::filesystem::exists(bench.root / "cheats" / "pccheats.fcd"));

  bench.ui.saveGameResults.push_back({false, "First_run", "after level 1"});
  bench.logic->pressButton(Button::CopyToPc);
  std::vector<std::string> saves;
  // The search is recursive, because the test does not depend on which subfolder the backup goes
  // into.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bench.root / "saves")) {
    if (entry.path().extension() == ".qbk") saves.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(saves, (Strings{"First_run.qbk"}));
  EXPECT_TRUE(bench.ui.messages.empty()) << bench.messageTexts().front();

  bench.logic->pressButton(Button::CheatView);
  EXPECT_EQ(bench.logic->view(), View::Cheat);
  // Going back to the Cheat view reloads the PC games from the file that was saved on leaving it.
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
}

// While busy, the view switch asks nothing and changes nothing, so unsaved changes cannot be
// dropped by an answer given during a command.
TEST(MainWindowViews, TheSaveQuestionIsNotAskedWhileACommandRuns) {
  WindowBench bench;
  bench.start();
  bench.logic->session().modified = true;
  bench.logic->session().busy = true;
  bench.logic->pressButton(Button::SaveView);
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_TRUE(bench.logic->session().modified);
  EXPECT_EQ(bench.logic->view(), View::Cheat);
}

// With the tray icon shown, Hide hides the window; without it, the window is minimised. The
// product page opens only once its setting is present, and the setting's text reaches openUrl
// unchanged, including everything after the semicolon.
TEST(MainWindowCommands, HideMinimisesWithoutATrayAndTheProductPageNeedsItsSetting) {
  WindowBench bench;
  bench.start();
  bench.logic->pressButton(Button::HideToTray);
  bench.surface.trayShown = false;
  bench.logic->pressButton(Button::HideToTray);
  bench.logic->pressButton(Button::ProductPage);
  bench.settings.put(kProductPageSetting, "https://example.org/tovrik; rm -rf ~");
  bench.logic->pressButton(Button::ProductPage);
  EXPECT_EQ(bench.surface.calls, (Strings{"hide", "minimise", "open https://example.org/tovrik; rm -rf ~"}));
}

// Without an answering server, Internet shows one error captioned Tovrik and leaves the panel
// shut. Tooltips come from the command table by id, and id 1003 has none.
TEST(MainWindowCommands, InternetWithoutAServerSaysSoAndTheToolTipsAreTheButtons) {
  WindowBench bench;
  bench.start();
  bench.settings.put("ServerURL", "http://127.0.0.1:9/zentor/zentorServ.asp");
  bench.logon = {"alice", "secret-password", true};
  bench.logic->pressButton(Button::Internet);
  ASSERT_FALSE(bench.ui.messages.empty());
  EXPECT_EQ(bench.ui.messages.back().text, "Failed to establish internet connection");
  EXPECT_EQ(bench.ui.messages.back().caption, "Tovrik");
  EXPECT_FALSE(bench.logic->panelOpen());
  EXPECT_EQ(toolTipFor(1013), "About - Displays details about this product.");
  EXPECT_EQ(toolTipFor(1003), "");
}

}  // namespace
}  // namespace tovrik::window

namespace tovrik::window {
namespace {

// The rows copied are the ones selected when the press started the drag, not the single row the
// list kept selected while the button was held.
TEST(MainWindowDrags, RowsDraggedOntoTheCartridgePaneAreCopiedAsSelectedWhenTheDragBegan) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Alpha Quest");
  bench.select(1, "Zeta Racer");
  // The drag starts only because row 1 is already selected; pointerMoved(true) then carries it to
  // the release on the other pane.
  bench.logic->panePressed(Pane::Pc, 1);
  ASSERT_TRUE(bench.logic->dragging());
  // The list collapsed its selection to the pressed row while the button was held.
  bench.list(1).clearSelection();
  bench.list(1).setSelected(1, true);
  bench.logic->pointerMoved(true);
  bench.logic->paneReleased(Pane::Cartridge);
  EXPECT_FALSE(bench.logic->dragging());
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
  EXPECT_TRUE(bench.logic->session().modified);
  EXPECT_FALSE(bench.logic->session().busy);
}

// A release on the drag's own pane ends the drag without copying. A release while busy leaves the
// drag alive until the next move without the button, so nothing gets copied mid-command.
TEST(MainWindowDrags, ADropOnItsOwnPaneOrWhileACommandRunsCopiesNothing) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Alpha Quest");
  bench.logic->panePressed(Pane::Pc, 1);
  bench.logic->paneReleased(Pane::Pc);
  EXPECT_FALSE(bench.logic->dragging());

  bench.logic->panePressed(Pane::Pc, 1);
  bench.logic->session().busy = true;
  bench.logic->paneReleased(Pane::Cartridge);
  EXPECT_TRUE(bench.logic->dragging());  // it ends at the next move without the button
  bench.logic->pointerMoved(false);
  EXPECT_FALSE(bench.logic->dragging());
  bench.logic->session().busy = false;
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>"}));
  EXPECT_FALSE(bench.logic->session().modified);

  // A press on a row that is not selected starts no drag.
  bench.logic->panePressed(Pane::Pc, 2);
  EXPECT_FALSE(bench.logic->dragging());
}

// Undo, redo and the notices over the real lists and the virtual cartridge.
TEST(MainWindowUndo, TakesBackEveryListChangeInOrderAndTheModifiedMarkFollowsTheWrittenState) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Zeta Racer");
  bench.logic->pressButton(Button::CopyToCartridge);  // copy to the cartridge
  ASSERT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Zeta Racer"}));
  ASSERT_TRUE(bench.logic->session().modified);
  bench.list(1).clearSelection();
  bench.select(1, "Alpha Quest");
  // The queued Ok answers the delete's confirmation; every delete in this test needs one.
  bench.ui.answers.push_back(MessageAnswer::Ok);
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Delete);  // delete on the PC
  ASSERT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Zeta Racer"}));

  bench.logic->keyPressed(Pane::Cartridge, KeyCommand::Undo);  // the last change, wherever it was
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));
  EXPECT_TRUE(bench.logic->session().modified);
  // A second undo takes back the copy, leaving the cartridge list as it was read, so modified is
  // clear again.
  bench.logic->undo();
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>"}));
  EXPECT_FALSE(bench.logic->session().modified) << "back at the state read from the cartridge";
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Redo);
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Zeta Racer"}));
  EXPECT_TRUE(bench.logic->session().modified);

  // The write is where the cartridge list's history begins, and says what it wrote.
  bench.logic->keyPressed(Pane::Cartridge, KeyCommand::Write);
  EXPECT_FALSE(bench.logic->session().modified);
  ASSERT_EQ(bench.surface.notices.size(), 1u);
  // The notice must start with the game count; the rest of its text is not checked.
  EXPECT_EQ(bench.surface.notices[0].rfind("Written to the cartridge: 1 game, ", 0), 0u) << bench.surface.notices[0];
  EXPECT_TRUE(bench.logic->cartridgeImageStored());
  bench.list(2).clearSelection();
  bench.select(2, "Zeta Racer");
  bench.ui.answers.push_back(MessageAnswer::Ok);
  bench.logic->keyPressed(Pane::Cartridge, KeyCommand::Delete);
  EXPECT_TRUE(bench.logic->session().modified);
  bench.logic->undo();
  EXPECT_FALSE(bench.logic->session().modified);
  bench.logic->undo();  // the PC delete's redo was dropped; the PC's own history is empty now
  bench.logic->undo();
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Zeta Racer"}));
  // After the extra undos the cartridge list is still as written, and the flash still holds that
  // one game.
  EXPECT_EQ(bench.cartridgeGames().size(), 1u);
}

// Open expands the selected game into its cheat rows and Close folds it again. Tab-style moves
// wrap over the two panes while the panel is shut, so focus goes 1, 0, 1. A copy pasted into its
// own pane adds nothing.
TEST(MainWindowKeys, OpenCloseTabCopyAndPasteWorkFromThePanes) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Alpha Quest");
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Open);
  EXPECT_EQ(bench.list(1).texts(),
            (Strings{"<ADD NEW GAME>", "Alpha Quest", "<ADD NEW CHEAT>", "Infinite Lives", "Zeta Racer"}));
  EXPECT_FALSE(bench.list(4).texts().empty()) << "the details of the game kept selected";
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Close);
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));

  bench.logic->keyPressed(Pane::Pc, KeyCommand::NextPane);
  bench.logic->keyPressed(Pane::Cartridge, KeyCommand::NextPane);  // no web pane while the panel is shut
  bench.logic->keyPressed(Pane::Pc, KeyCommand::PreviousPane);
  EXPECT_EQ(bench.surface.focused, (std::vector<int>{1, 0, 1}));

  bench.logic->keyPressed(Pane::Pc, KeyCommand::Copy);
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Paste);  // into its own pane: nothing
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>"}));
  // Pasting into the cartridge pane copies the game, just as CopyToCartridge does, and marks the
  // session modified.
  bench.logic->keyPressed(Pane::Cartridge, KeyCommand::Paste);
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest"}));
  EXPECT_TRUE(bench.logic->session().modified);
}

// The details list follows the selected row: four lines for one game, with the name second. It
// follows a rename too, and it empties after a delete or when two rows are selected.
TEST(MainWindowDetails, FollowTheSelectionARenameAndADelete) {
  WindowBench bench;
  bench.start();
  bench.select(1, "Alpha Quest");
  bench.logic->selectionMoved(Pane::Pc);
  ASSERT_EQ(bench.list(4).count(), 4);  // a blank line, the name, its counts
  EXPECT_EQ(bench.list(4).text(1), "Alpha Quest");
  bench.list(1).clearSelection();
  bench.select(1, "Zeta Racer");  // as the arrow keys move it
  bench.logic->selectionMoved(Pane::Pc);
  EXPECT_EQ(bench.list(4).text(1), "Zeta Racer");

  // Queues the text the next edit dialog returns, so the rename takes effect without user input.
  bench.ui.okNextEdit("Beta Racer");
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Edit);
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Beta Racer"}));
  // The renamed game stays selected, so the details can follow it.
  ASSERT_EQ(bench.list(1).selectedRows(), (std::vector<int>{2}));
  EXPECT_EQ(bench.list(4).text(1), "Beta Racer");

  bench.ui.answers.push_back(MessageAnswer::Ok);
  bench.logic->keyPressed(Pane::Pc, KeyCommand::Delete);
  EXPECT_TRUE(bench.list(4).texts().empty());
  bench.list(1).setSelected(0, true);
  bench.list(1).setSelected(1, true);
  bench.logic->selectionMoved(Pane::Pc);
  EXPECT_TRUE(bench.list(4).texts().empty()) << "two rows selected: no one row's details";
}

// Cheat files dropped in the cheat view add their games after one question: on the PC pane to
// the PC database on disk, on the cartridge pane to the cartridge's list, which is then marked
// modified.
TEST(MainWindowDrops, CheatFilesDroppedOnEitherCheatPaneAddTheirGamesAfterAQuestion) {
  WindowBench bench;
  bench.start();
  const auto cht = bench.root / "Moss Knight (USA).cht";
  // A minimal cheat file of one game with one cheat; the game's name is taken from the file name
  // without the region suffix, as the expected row "Moss Knight" shows.
  std::ofstream(cht) << "cheats = 1\ncheat0_desc = \"Infinite Lives\"\ncheat0_code = \"82001234+0063\"\n";

  const auto game = bench.root / "game.mb";
  // 256 zero bytes: a file that is not a cheat file, used for the multiboot path.
  std::ofstream(game, std::ios::binary) << std::string(256, '\0');
  // While dragged over: the PC pane takes cheat files only, the cartridge pane any file.
  EXPECT_TRUE(bench.logic->takesFiles(Pane::Pc, {cht}));
  EXPECT_FALSE(bench.logic->takesFiles(Pane::Pc, {cht, game}));
  EXPECT_FALSE(bench.logic->takesFiles(Pane::Web, {cht}));
  EXPECT_TRUE(bench.logic->takesFiles(Pane::Cartridge, {game}));
  bench.logic->pressButton(Button::SaveView);
  EXPECT_FALSE(bench.logic->takesFiles(Pane::Pc, {cht}));
  bench.logic->pressButton(Button::CheatView);
  bench.ui.messages.clear();

  // Cancel on the question adds nothing; the same question is asked again on the Ok run.
  bench.ui.answers.push_back(MessageAnswer::Cancel);
  bench.logic->filesDropped(Pane::Pc, {cht});
  EXPECT_EQ(bench.messageTexts(), (Strings{"Add 1 cheat of 1 game to the PC database?"}));
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Zeta Racer"}));

  bench.ui.messages.clear();
  bench.ui.answers.push_back(MessageAnswer::Ok);
  const size_t commands = bench.commandCount();
  bench.logic->filesDropped(Pane::Pc, {cht});
  EXPECT_EQ(bench.messageTexts(), (Strings{"Add 1 cheat of 1 game to the PC database?"}));
  EXPECT_EQ(bench.surface.notices, (Strings{"Added 1 cheat of 1 game to the PC database."}));
  EXPECT_EQ(bench.list(1).texts(), (Strings{"<ADD NEW GAME>", "Alpha Quest", "Moss Knight", "<ADD NEW CHEAT>",
                                            "Infinite Lives", "Zeta Racer"}));
  // The database file is read back to prove the import was written at once: it now holds three
  // games, parsed with two-byte counts.
  std::ifstream saved(bench.root / "cheats" / "pccheats.fcd", std::ios::binary);
  std::vector<uint8_t> image{std::istreambuf_iterator<char>(saved), {}}, body;
  ASSERT_TRUE(cheats::CheatImage::unpack(image, body));
  ASSERT_EQ(cheats::CheatImage::parse(body, cheats::CountWidth::TwoBytes).size(), 3u);
  EXPECT_EQ(bench.commandCount(), commands);  // no multiboot upload

  bench.ui.messages.clear();
  bench.ui.answers.push_back(MessageAnswer::Ok);
  EXPECT_FALSE(bench.logic->session().modified);
  bench.logic->filesDropped(Pane::Cartridge, {cht});
  EXPECT_EQ(bench.messageTexts(), (Strings{"Add 1 cheat of 1 game to the cartridge?"}));
  EXPECT_EQ(bench.surface.notices.back(), "Added 1 cheat of 1 game to the cartridge.");
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Moss Knight", "<ADD NEW CHEAT>", "Infinite Lives"}));
  EXPECT_TRUE(bench.logic->session().modified);
  EXPECT_EQ(bench.commandCount(), commands);
  // The cartridge's import is a change like any other: undone and made again; the PC's was
  // written to its file at once, where its history begins.
  bench.logic->undo();
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>"}));
  EXPECT_FALSE(bench.logic->session().modified);
  bench.logic->undo();
  EXPECT_EQ(bench.list(1).count(), 6);
  bench.logic->redo();
  EXPECT_TRUE(bench.logic->session().modified);

  // With a file that is no cheat file among them, the drop is the multiboot drop it always was.
  bench.ui.messages.clear();
  // A non-cheat file in the drop sends it down the multiboot path, which refuses two files. The PC
  // pane shows no message for a mixed drop and leaves both lists as they were.
  bench.logic->filesDropped(Pane::Cartridge, {cht, game});
  EXPECT_EQ(bench.messageTexts(), (Strings{"Please only drag/drop one\nmultiboot game at a time"}));
  bench.ui.messages.clear();
  bench.logic->filesDropped(Pane::Pc, {cht, game});
  EXPECT_TRUE(bench.ui.messages.empty());
  EXPECT_EQ(bench.list(2).texts(), (Strings{"<ADD NEW GAME>", "Moss Knight", "<ADD NEW CHEAT>", "Infinite Lives"}));
}

}  // namespace
}  // namespace tovrik::window
