// The program's screen: from nothing to the window's first paint (skin read, virtual cartridge
// opened, both panes filled, the whole window drawn), and a PC pane of 3,000 games of 20 cheats
// each redrawn after expanding a game, after a refresh and after scrolling. Runs on Qt's
// offscreen platform; the drawing is the program's own.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QListView>
#include <filesystem>
#include <iostream>

#include "cheats/cheat_image.h"
#include "platform/virtual/memory_secret_store.h"
#include "platform/virtual/memory_settings_store.h"
#include "shell/main_window.h"
#include "shell/qt_ui.h"
#include "sim/cartridge_connection.h"
#include "skinning/skin_layout.h"
#include "window/main_window_logic.h"

namespace {

using namespace tovrik;

// The large pane holds 3,000 × 20 = 60,000 cheats, shared by the three redraw benchmarks through
// LargePane.
constexpr int kGames = 3000;
constexpr int kCheatsPerGame = 20;

// Builds one QApplication per process on first call and returns the same one afterwards, so every
// benchmark and fixture can call it before creating widgets.
QApplication& application() {
  static int argc = 1;
  static char name[] = "bench_shell_window";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    // The platform is read when QApplication is constructed, so the variable must be set inside
    // the initialiser, before the new.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QApplication(argc, argv);
  }();
  return *app;
}

// The process id keeps concurrent benchmark runs from sharing a folder; the "cheats" subfolder is
// where writePcDatabase puts the PC database file.
std::filesystem::path scratch() {
  auto path = std::filesystem::temp_directory_path() / ("tovrik-bench-window-" + std::to_string(::getpid()));
  std::filesystem::create_directories(path / "cheats");
  return path;
}

// Game g gets cheats named "Cheat 0" up to "Cheat cheats-1", each with one entry pairing address
// 0x02000000 + g with value c; for example, game 7's cheat 3 pairs 0x02000007 with 3.
void writePcDatabase(const std::filesystem::path& root, int games, int cheats) {
  std::vector<cheats::CheatImageGame> records;
  for (int g = 0; g < games; ++g) {
    cheats::CheatImageGame game{"Game " + std::to_string(g), {}};
    for (int c = 0; c < cheats; ++c) {
      game.cheats.push_back({"Cheat " + std::to_string(c), {{0x02000000u + static_cast<uint32_t>(g), static_cast<uint16_t>(c)}}});
    }
    records.push_back(std::move(game));
  }
  std::vector<uint8_t> image;
  // The PC file is built with two-byte counts, where the cartridge code in this program uses one
  // byte.
  cheats::CheatImage::build(records, cheats::CountWidth::TwoBytes, image);
  std::FILE* file = std::fopen((root / "cheats" / "pccheats.fcd").c_str(), "wb");
  std::fwrite(image.data(), 1, image.size(), file);
  std::fclose(file);
}

// The program's window over a virtual cartridge, as the program builds it.
struct Screen {
  // Steps run in dependency order: the skin feeds the window, and the connection, window and
  // stores all go into the context handed to the logic.
  explicit Screen(const std::filesystem::path& root) : ui(false) {
    skinning::SkinStartupMessage failure;
    layout = skinning::findLayoutFile(root);
    if (!skinning::loadSkin(layout, skin, failure)) std::cerr << failure.text << "\n";
    sim::ConnectionOptions options;
    options.virtualCartridge = root / "vcart";
    std::string error;
    connection = sim::makeCartridgeConnection(options, ui, settings, error);
    window = std::make_unique<shell::MainWindow>(skin, layout.parent_path());
    window::MainWindowContext context{ui, settings, secrets, logon, connection->link(), *window};
    context.lists = window->lists();
    context.panelClosedOffset = skin.rollout.closedOffset;
    context.panelOpenOffset = skin.rollout.openOffset;
    context.dataRoot = root;
    logic = std::make_unique<window::MainWindowLogic>(std::move(context));
    // The window is attached to the logic before initialise and start, so the logic can reach the
    // window from its first step.
    window->attach(*logic);
    logic->initialise();
    window->start();
  }
  // The logic is shut down and released before the window it holds a reference to.
  ~Screen() {
    logic->shutDown();
    logic.reset();
    window.reset();
  }
  QPixmap paint() { return window->grab(); }

  shell::QtUi ui;
  platform::MemorySettingsStore settings;
  platform::MemorySecretStore secrets;
  app::LogonDetails logon;
  skinning::SkinGeometry skin;
  std::filesystem::path layout;
  std::unique_ptr<sim::CartridgeConnection> connection;
  std::unique_ptr<shell::MainWindow> window;
  std::unique_ptr<window::MainWindowLogic> logic;
};

// The first list of the window is taken as the PC pane.
QListView& pcPane(Screen& screen) { return *dynamic_cast<QListView*>(screen.window->lists()[0]); }

void BM_StartToFirstPaint(benchmark::State& state) {
  application();
  const auto root = scratch();
  // A small database of 50 games with 5 cheats each keeps each iteration, which builds a whole
  // Screen and grabs the window once, about start-up rather than list size.
  writePcDatabase(root, 50, 5);
  for (auto _ : state) {
    Screen screen(root);
    benchmark::DoNotOptimize(screen.paint());
  }
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_StartToFirstPaint)->Unit(benchmark::kMillisecond);

struct LargePane {
  // root is declared before screen, so the folder exists before the Screen reads from it.
  LargePane() : root(scratch()) {
    application();
    writePcDatabase(root, kGames, kCheatsPerGame);
    screen = std::make_unique<Screen>(root);
  }
  ~LargePane() {
    screen.reset();
    std::filesystem::remove_all(root);
  }
  std::filesystem::path root;
  std::unique_ptr<Screen> screen;
};

void BM_ExpandGameAndRedraw(benchmark::State& state) {
  LargePane pane;
  QListView& list = pcPane(*pane.screen);
  // middle is 3000 / 2 = 1500, a row deep inside the list.
  const int middle = kGames / 2;
  for (auto _ : state) {
    // A double click on a game's row opens it, the next one closes it again.
    pane.screen->logic->paneDoubleClicked(window::Pane::Pc, middle, window::HitPart::Label);
    benchmark::DoNotOptimize(list.viewport()->grab());
  }
}
BENCHMARK(BM_ExpandGameAndRedraw)->Unit(benchmark::kMillisecond);

void BM_RefreshAndRedraw(benchmark::State& state) {
  LargePane pane;
  QListView& list = pcPane(*pane.screen);
  for (auto _ : state) {
    // Each iteration refills the whole PC pane from the logic's PC cheats, then grabs only the
    // list's viewport.
    pane.screen->logic->pcCheats().refreshList(*pane.screen->window->lists()[0]);
    benchmark::DoNotOptimize(list.viewport()->grab());
  }
}
BENCHMARK(BM_RefreshAndRedraw)->Unit(benchmark::kMillisecond);

void BM_ScrollAndRedraw(benchmark::State& state) {
  LargePane pane;
  QListView& list = pcPane(*pane.screen);
  int row = 0;
  for (auto _ : state) {
    // The top row steps by 37 each time: 0 → 37 → 74 and so on. Because 37 and 3000 share no
    // factor, every row is visited before any repeats.
    row = (row + 37) % kGames;
    pane.screen->window->lists()[0]->setTopRow(row);
    benchmark::DoNotOptimize(list.viewport()->grab());
  }
}
BENCHMARK(BM_ScrollAndRedraw)->Unit(benchmark::kMillisecond);

}  // namespace
