// Tovrik: the skinned program. The entry reads the command line, starts the component system,
// acts on a registration switch, hands its files to the program already running on the same
// data or becomes that program, reads the settings and runs the main window; the window's
// decisions are the logic's (window/), this file only builds the pieces and joins them.

#include <QApplication>
#include <QSessionManager>
#include <QSocketNotifier>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sys/socket.h>
#include <unistd.h>

#include "app/application.h"
#include "app/data_root.h"
#include "demo/demo_folder.h"
#include "demo/demo_server.h"
#include "link/cartridge_link.h"
#include "link/command_log.h"
#include "platform/libusb/libusb_bus.h"
#include "platform/posix/private_folder.h"
#include "platform/qt/qlocal_single_instance.h"
#include "platform/qt/qsettings_store.h"
#include "platform/secret/libsecret_secret_store.h"
#include "platform/clock.h"
#include "platform/com/component_system.h"
#include "platform/virtual/memory_secret_store.h"
#include "shell/main_window.h"
#include "shell/progress_dialog.h"
#include "shell/qt_text.h"
#include "shell/qt_ui.h"
#include "shell/screen_fit.h"
#include "sim/cartridge_connection.h"
#include "skinning/skin_layout.h"
#include "window/main_window_logic.h"
#include "window/opened_files.h"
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
  std::unique_ptr<demo::DemoServer> demoServer;  // the try-it-out mode's online database
  // Files to open: those of the command line, and those a second start handed over before the
  // window was up; `openFiles` opens them once it is.
  std::vector<std::filesystem::path> pendingFiles;
  std::function<void(const std::vector<std::filesystem::path>&)> openFiles;
};

// --data-root, or the user's data folder (made when missing), or the working directory when
// the environment names no home.
std::filesystem::path dataRootOf(const window::ProgramOptions& options) {
  std::error_code ec;
  if (options.dataRoot) return std::filesystem::absolute(*options.dataRoot, ec);
  if (const auto root = app::userDataRoot()) {
    std::filesystem::create_directories(*root, ec);
    return *root;
  }
  return std::filesystem::current_path(ec);
}

// The try-it-out mode: its folder made when missing and its server started; the options then
// name the demo's cartridge, data root and settings. False with `error` when it cannot start.
bool startDemo(Program& program, std::string& error) {
  const demo::DemoFolder folder(dataRootOf(program.options));
  const std::filesystem::path server = com::programFolder() / "tovrik-server";
  std::error_code ec;
  if (!std::filesystem::is_regular_file(server, ec)) {
    error = "the try-it-out mode needs tovrik-server beside the program, at " + server.string();
    return false;
  }
  if (!demo::makeDemoFolder(folder, demo::serverCommandOf(server), error)) return false;
  program.demoServer = demo::DemoServer::start(folder, server, error);
  if (!program.demoServer) return false;
  program.options.virtualCartridge = folder.cartridge();
  program.options.dataRoot = folder.root;
  program.options.settingsFile = folder.settingsFile();
  return true;
}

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
  const std::filesystem::path dataRoot = dataRootOf(program.options);
  if (settings.get(link::kCommandLogSetting) == "1") connection->link().log.open_command_log(dataRoot);

  shell::MainWindow mainWindow(skin, layoutFile.parent_path());
  mainWindow.setTraceNotices(program.options.traceMessages);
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
  context.tryItOut = program.demoServer != nullptr;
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
  watchSignals(&mainWindow, [&ui, &logic] {
    ui.stop();
    logic.terminate();
  });
  platform::ListView& pcPane = *mainWindow.lists()[0];
  program.openFiles = [&](const std::vector<std::filesystem::path>& files) {
    if (mainWindow.isHidden()) logic.trayOpen();
    mainWindow.raise();
    mainWindow.activateWindow();
    if (!files.empty()) window::openFiles(logic, ui, pcPane, files);
  };
  if (!program.pendingFiles.empty()) window::openFiles(logic, ui, pcPane, program.pendingFiles);
  program.pendingFiles.clear();
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &mainWindow,
                   [&logic](QSessionManager&) { logic.terminate(); });

  QApplication::exec();

  program.openFiles = nullptr;
  mainWindow.hide();
  logic.shutDown();
  watch.reset();
  if (logic.rollout().searchPending()) {
    // Everything is saved and handed back; the search's worker would hold the exit until its
    // exchange gives up, so the process ends without waiting for it.
    if (program.demoServer) program.demoServer->stop();
    std::cout.flush();
    std::cerr.flush();
    std::_Exit(program.exitCode);
  }
}


// The absolute paths of the files given: the running program may have another working folder.
std::vector<std::filesystem::path> absoluteFiles(const std::vector<std::filesystem::path>& files) {
  std::vector<std::filesystem::path> absolute;
  for (const auto& file : files) {
    std::error_code ec;
    absolute.push_back(std::filesystem::absolute(file, ec).lexically_normal());
  }
  return absolute;
}

// Hands the files to the program running on the same data, or makes this start that program.
// False when this start is to end, with `status` its exit status.
bool takeTheChannel(Program& program, std::unique_ptr<platform::QLocalSingleInstance>& channel, int& status) {
  std::filesystem::path folder;
  std::string error;
  if (!platform::privateRuntimeFolder(folder, error)) {
    std::cerr << "Tovrik: no private folder for the program's socket, so files cannot be handed to it later: "
              << error << "\n";
    return true;
  }
  // The try-it-out mode has data of its own, below the data root.
  const std::string key = dataRootOf(program.options).string() + (program.options.demo ? "\n--demo" : "");
  channel = std::make_unique<platform::QLocalSingleInstance>(folder, key);
  switch (channel->handOver(program.pendingFiles, error)) {
    case platform::HandOver::Taken:
      status = kExitOk;
      return false;
    case platform::HandOver::Failed:
      std::cerr << "Tovrik: " << error << "\n";
      status = kExitFailure;
      return false;
    case platform::HandOver::NoneRuns:
      break;
  }
  const bool listening = channel->listen(
      [&program](std::vector<std::filesystem::path> files) {
        if (program.openFiles) {
          program.openFiles(files);
        } else {
          program.pendingFiles.insert(program.pendingFiles.end(), files.begin(), files.end());
        }
      },
      error);
  if (!listening) std::cerr << "Tovrik: files cannot be handed to this program later: " << error << "\n";
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // The command line is read before Qt starts, so that --help and --version need no display;
  // Qt's own options are left for it.
  const std::vector<std::string> words(argv + 1, argv + argc);
  Program program;
  std::string error;
  const bool parsed = window::parseProgramOptions(words, program.options, error);
  if (parsed && (program.options.version || program.options.help)) {
    std::cout << (program.options.help ? window::kProgramUsage : std::string("Tovrik ") + TOVRIK_VERSION + "\n");
    return kExitOk;
  }
  if (!parsed) {
    std::cerr << "Tovrik: " << error << "\n" << window::kProgramUsage;
    return kExitUsage;
  }
  program.pendingFiles = absoluteFiles(program.options.files);

  shell::fitScaleToScreen(argc, argv);
  QApplication qt(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Tovrik"));
  QApplication::setApplicationVersion(QStringLiteral(TOVRIK_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(TOVRIK_APP_ID));
  QApplication::setQuitOnLastWindowClosed(false);

  // A registration switch ends the start without a window, so it never takes the channel.
  std::unique_ptr<platform::QLocalSingleInstance> channel;
  if (program.options.switchWords.empty()) {
    int status = kExitOk;
    if (!takeTheChannel(program, channel, status)) return status;
  }

  if (program.options.demo && !startDemo(program, error)) {
    std::cerr << "Tovrik: " << error << "\n";
    shell::QtUi(program.options.traceMessages)
        .messageBox("The try-it-out mode could not start:\n" + error, "Tovrik", platform::MessageIcon::Stop,
                    platform::MessageButtons::Ok);
    return kExitFailure;
  }
  if (!platform::QSettingsStore::checkFiles(program.options.settingsFile, error)) {
    std::cerr << "Tovrik: the settings cannot be read: " << error << "\n";
    shell::QtUi(program.options.traceMessages)
        .messageBox("The settings cannot be read:\n" + error, "Tovrik", platform::MessageIcon::Stop,
                    platform::MessageButtons::Ok);
    return kExitFailure;
  }
  platform::QSettingsStore settings(program.options.settingsFile);
  // The demo signs in as its own user at the first press, and never asks the desktop's secret
  // service: the demo user's password is handed in from the demo folder.
  std::unique_ptr<platform::SecretStore> secrets;
  if (program.demoServer) {
    const demo::DemoFolder folder(program.options.dataRoot->parent_path());
    settings.put(app::kServerUrlSetting, program.demoServer->url());
    settings.put(app::kUserNameSetting, demo::kDemoUserName);
    auto memory = std::make_unique<platform::MemorySecretStore>();
    memory->store(platform::kPasswordSecretName, demo::demoPassword(folder));
    secrets = std::move(memory);
  } else {
    secrets = std::make_unique<platform::LibsecretSecretStore>();
  }
  app::Application application(settings, *secrets, app::componentSystemHooks([&] {
                                 runMainWindow(program, application, settings);
                               }));
  application.initInstance(program.options.switchWords);
  const int status = application.exitInstance();
  if (program.demoServer) program.demoServer->stop();
  return program.exitCode != kExitOk ? program.exitCode : status;
}
