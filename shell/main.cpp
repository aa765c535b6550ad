// Tovrik: the skinned program. The entry starts the component system, acts on a registration
// switch, reads the settings and runs the main window; the window's decisions are the logic's
// (window/), this file only builds the pieces and joins them.

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

#include "app/application.h"
#include "link/cartridge_link.h"
#include "link/command_log.h"
#include "platform/libusb/libusb_bus.h"
#include "platform/qt/qsettings_store.h"
#include "platform/secret/libsecret_secret_store.h"
#include "platform/clock.h"
#include "shell/main_window.h"
#include "shell/progress_dialog.h"
#include "shell/qt_text.h"
#include "shell/qt_ui.h"
#include "sim/cartridge_connection.h"
#include "skinning/skin_layout.h"
#include "window/main_window_logic.h"
#include "window/progress_model.h"
#include "window/program_options.h"

namespace {

using namespace tovrik;

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

int signalPipe[2] = {-1, -1};

void onSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = write(signalPipe[1], &byte, 1);
}

// SIGTERM, SIGINT and SIGHUP end the program in order: the signal only wakes the event loop.
void watchSignals(QObject* owner, const std::function<void()>& onTerminate) {
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
  auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, owner);
  QObject::connect(notifier, &QSocketNotifier::activated, owner, [onTerminate] {
    char byte = 0;
    [[maybe_unused]] const ssize_t got = read(signalPipe[0], &byte, 1);
    onTerminate();
  });
  struct sigaction action {};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaction(signal, &action, nullptr);
}

struct Program {
  window::ProgramOptions options;
  int exitCode = kExitOk;
};

void runMainWindow(Program& program, app::Application& application, platform::SettingsStore& settings) {
  shell::QtUi ui(program.options.traceMessages);

  skinning::SkinGeometry skin;
  skinning::SkinStartupMessage failure;
  std::error_code ec;
  const auto workingDirectory = std::filesystem::current_path(ec);
  const std::filesystem::path layoutFile = skinning::findLayoutFile(workingDirectory);
  if (!skinning::loadSkin(layoutFile, skin, failure)) {
    ui.messageBox(failure.text, failure.caption, platform::MessageIcon::None, platform::MessageButtons::Ok);
    program.exitCode = kExitFailure;
    return;
  }

  sim::ConnectionOptions connectionOptions;
  connectionOptions.virtualCartridge = program.options.virtualCartridge;
  connectionOptions.diagnostics = &std::cout;
  connectionOptions.holdFolderLock = true;
  connectionOptions.realTime = true;
  std::string error;
  auto connection = sim::makeCartridgeConnection(connectionOptions, ui, settings, error);
  if (!connection) {
    std::cerr << "Tovrik: " << error << "\n";
    program.exitCode = kExitFailure;
    return;
  }
  const std::filesystem::path dataRoot =
      program.options.dataRoot ? std::filesystem::absolute(*program.options.dataRoot, ec) : workingDirectory;
  if (settings.get(link::kCommandLogSetting) == "1") connection->link().log.open_command_log(dataRoot);

  shell::MainWindow mainWindow(skin, layoutFile.parent_path());
  QApplication::setWindowIcon(mainWindow.windowIcon());
  shell::ProgressDialog progressDialog;
  window::ProgressModel progress(progressDialog, platform::steadyClock());
  ui.setParentWindow(&mainWindow);
  window::MainWindowContext context{ui, settings, application.secrets(), application.logon(), connection->link(),
                                    mainWindow};
  context.lists = mainWindow.lists();
  context.panelClosedOffset = skin.rollout.closedOffset;
  context.panelOpenOffset = skin.rollout.openOffset;
  context.dataRoot = dataRoot;
  context.progress = &progress.cartridgeDisplay();
  context.onlineProgress = &progress.onlineWindow();
  context.afterCommand = [&connection] {
    std::string storeError;
    if (!connection->store(storeError)) std::cerr << "Tovrik: the virtual cartridge could not be kept: " << storeError << "\n";
  };
  context.printLine = [](std::string_view line) { std::cerr << line; };
  window::MainWindowLogic logic(std::move(context));
  mainWindow.attach(logic);
  logic.initialise();
  if (logic.windowEnded()) {
    logic.shutDown();
    return;
  }
  mainWindow.start();

  // Removal notices come on the bus's own thread and are handled on this one.
  platform::LibusbBus bus;
  auto watch = program.options.virtualCartridge
                   ? nullptr
                   : bus.watchRemovals([&ui, &logic](const platform::UsbDeviceInfo& device) {
                       ui.post([&logic, device] { logic.cableRemoved(device); });
                     });
  watchSignals(&mainWindow, [&logic] { logic.terminate(); });
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mainWindow,
                   [&logic](QSessionManager&) { logic.terminate(); });

  QApplication::exec();

  mainWindow.hide();
  logic.shutDown();
  watch.reset();
  if (logic.rollout().searchPending()) {
    // Everything is saved and handed back; the search's worker would hold the exit until its
    // exchange gives up, so the process ends without waiting for it.
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(program.exitCode);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // --version and --help answer without a display.
  std::vector<std::string> words(argv + 1, argv + argc);
  Program program;
  std::string error;
  const bool parsed = window::parseProgramOptions(words, program.options, error);
  if (parsed && (program.options.version || program.options.help)) {
    std::cout << (program.options.version ? std::string("Tovrik ") + TOVRIK_VERSION + "\n" : window::kProgramUsage);
    return kExitOk;
  }
  if (!parsed) {
    std::cerr << "Tovrik: " << error << "\n" << window::kProgramUsage;
    return kExitUsage;
  }

  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovrik"));
  QApplication::setApplicationVersion(QStringLiteral(TOVRIK_VERSION));
  QApplication::setQuitOnLastWindowClosed(false);
  // Qt takes its own options (-platform ...) out of argv; the rest is read again.
  program.options = {};
  words.assign(argv + 1, argv + argc);
  window::parseProgramOptions(words, program.options, error);

  platform::QSettingsStore settings(program.options.settingsFile);
  platform::LibsecretSecretStore secrets;
  app::Application application(settings, secrets, app::componentSystemHooks([&] {
                                 runMainWindow(program, application, settings);
                               }));
  application.initInstance(program.options.switchWords);
  const int status = application.exitInstance();
  return program.exitCode != kExitOk ? program.exitCode : status;
}
