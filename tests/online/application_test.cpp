// The program's start-up and shut-down order as far as it needs no window, the registration
// switches and the logon details read at start-up.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/application.h"
#include "component/ilink.h"
#include "platform/com/component_system.h"
#include "platform/virtual/memory_secret_store.h"
#include "platform/virtual/memory_settings_store.h"
#include "tests/server/server_fixture.h"

namespace tovrik::app {
namespace {

// The cases show that the switch must be the last word, may start with '/' or '-', matches in any
// letter case and must be the whole word RegServer or UnregServer. An earlier unrelated switch
// does not stop it.
TEST(RegistrationSwitchTest, TheSwitchRunsToTheEndOfTheCommandLine) {
  struct Case {
    const char* commandLine;
    RegistrationSwitch expected;
  };
  const Case cases[] = {
      {"Tovrik /regserver", RegistrationSwitch::Register},
      {"Tovrik -RegServer", RegistrationSwitch::Register},
      {"/opt/tovrik/Tovrik -UnregServer", RegistrationSwitch::Unregister},
      {"Tovrik /UNREGSERVER", RegistrationSwitch::Unregister},
      {"Tovrik /RegServer now", RegistrationSwitch::None},
      {"Tovrik RegServer", RegistrationSwitch::None},
      {"Tovrik /Reg", RegistrationSwitch::None},
      {"Tovrik /x /RegServer", RegistrationSwitch::Register},
      {"", RegistrationSwitch::None},
  };
  for (const Case& c : cases) EXPECT_EQ(findRegistrationSwitch(c.commandLine), c.expected) << c.commandLine;
}

// The entry's outside steps recorded in order; the window sees the logon details it was given.
class StartUp : public ::testing::Test {
 protected:
  // The hooks record each outside step in steps instead of acting; componentsStart sets what
  // startComponents returns, so a failed start can be played.
  ApplicationHooks hooks(bool componentsStart = true) {
    ApplicationHooks h;
    h.startComponents = [this, componentsStart] {
      steps.push_back("start components");
      return componentsStart;
    };
    h.stopComponents = [this] { steps.push_back("stop components"); };
    h.registerServer = [this] {
      steps.push_back("register");
      return true;
    };
    h.unregisterServer = [this] {
      steps.push_back("unregister");
      return true;
    };
    h.registerWhenMissing = [this] { steps.push_back("register when missing"); };
    h.runMainWindow = [this] {
      steps.push_back("main window");
      // The window hook reads the application's logon details when the window would run, which
      // shows what start-up read before it got there; application must already hold the
      // Application under test.
      userNameSeenByWindow = application->logon().userName;
    };
    return h;
  }

  std::vector<std::string> steps;
  std::string userNameSeenByWindow;
  platform::MemorySettingsStore settings;
  platform::MemorySecretStore secrets;
  std::unique_ptr<Application> application;
};

// For each command line, the steps recorded through exitInstance must match the list exactly.
TEST_F(StartUp, EachCommandLineRunsItsSteps) {
  struct Case {
    const char* commandLine;
    bool componentsStart;
    std::vector<std::string> steps;  // through exitInstance
  };
  const Case cases[] = {
      {"Tovrik", true, {"start components", "register when missing", "main window", "stop components"}},
      {"Tovrik /regserver", true, {"start components", "register", "stop components"}},
      {"Tovrik -UnregServer", true, {"start components", "unregister", "stop components"}},
      {"Tovrik", false, {"start components"}},
  };
  for (const Case& c : cases) {
    // The fixture's state is shared by all cases, so the record is cleared and the user name
    // setting is put again before each new Application.
    steps.clear();
    userNameSeenByWindow.clear();
    settings.put(kUserNameSetting, "alice");
    application = std::make_unique<Application>(settings, secrets, hooks(c.componentsStart));
    // initInstance returns false in every case here, including a normal start once the window has
    // returned.
    EXPECT_FALSE(application->initInstance(c.commandLine)) << c.commandLine;
    EXPECT_EQ(application->exitInstance(), 0);
    // The second exitInstance call still returns 0 but adds no second "stop components" step.
    EXPECT_EQ(application->exitInstance(), 0);  // stops once
    EXPECT_EQ(steps, c.steps) << c.commandLine;
    // Only a start that reaches the window reads the settings.
    const bool window = std::find(c.steps.begin(), c.steps.end(), "main window") != c.steps.end();
    EXPECT_EQ(userNameSeenByWindow, window ? "alice" : "") << c.commandLine;
    EXPECT_EQ(application->logon().userName, window ? "alice" : "") << c.commandLine;
  }
}

TEST_F(StartUp, WithNoSettingsTheDetailsAreEmptyAndNothingIsWritten) {
  // With empty stores, a normal start gives empty details and an unconfirmed logon, and leaves
  // both stores as they were.
  application = std::make_unique<Application>(settings, secrets, hooks());
  application->initInstance("Tovrik");
  EXPECT_EQ(application->logon().userName, "");
  EXPECT_EQ(application->logon().password, "");
  EXPECT_FALSE(application->logon().logonConfirmed);
  EXPECT_EQ(settings.writes(), 0);
  EXPECT_TRUE(secrets.secrets().empty());
}

// The cases show that a password kept in the secret store is preferred over a plain settings
// value, and that an unreachable secret store hides the kept one. logonConfirmed needs both a user
// name and a non-empty password.
TEST(LogonDetailsTest, ConfirmedOnlyWithAUserNameAndAPassword) {
  struct Case {
    const char* what;
    const char* userName;     // null: no value
    const char* protectedPw;  // null: none kept
    const char* plainPw;      // an older copy's value; null: none
    bool reachable;
    std::string password;
    bool confirmed;
  };
  const Case cases[] = {
      {"both", "alice", "secret12", nullptr, true, "secret12", true},
      {"no password", "alice", nullptr, nullptr, true, "", false},
      {"no user name", nullptr, "secret12", nullptr, true, "secret12", false},
      {"plain only", "alice", nullptr, "plain123", true, "plain123", true},
      {"protected wins", "alice", "secret12", "plain123", true, "secret12", true},
      {"no secret service", "alice", "secret12", nullptr, false, "", false},
      {"no secret service, plain value", "alice", nullptr, "plain123", false, "plain123", true},
  };
  for (const Case& c : cases) {
    platform::MemorySettingsStore settings;
    platform::MemorySecretStore secrets;
    if (c.userName) settings.put(kUserNameSetting, c.userName);
    if (c.plainPw) settings.put(kPasswordSetting, c.plainPw);
    if (c.protectedPw) secrets.store(platform::kPasswordSecretName, c.protectedPw);
    // Reachability is set after the secret is stored, so in the unreachable cases the secret is
    // present but cannot be read.
    secrets.setReachable(c.reachable);
    // Reading must not write any setting, even when only a plain password is found.
    const int writes = settings.writes();
    const LogonDetails details = readLogonDetails(settings, secrets);
    EXPECT_EQ(details.password, c.password) << c.what;
    EXPECT_EQ(details.logonConfirmed, c.confirmed) << c.what;
    EXPECT_EQ(settings.writes(), writes) << c.what;
  }
}

TEST(ServerUrlTest, TheSettingOrTheLocalReferenceServer) {
  platform::MemorySettingsStore settings;
  // With no setting, a fixed local address is returned; a stored setting replaces it word for
  // word.
  EXPECT_EQ(serverUrl(settings), "http://127.0.0.1:8080/zentor/zentorServ.asp");
  settings.put(kServerUrlSetting, "http://db.example.test/zentor/zentorServ.asp");
  EXPECT_EQ(serverUrl(settings), "http://db.example.test/zentor/zentorServ.asp");
}

TEST(RegistrationTest, TheSwitchesWriteAndRemoveTheComponentsEntry) {
  server::testing::ScratchDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const std::filesystem::path entry = com::registrationEntry(vestrel::kClsidLink);
  // The entry path must lie under the scratch directory that XDG_DATA_HOME now names, so the test
  // writes nothing outside it.
  ASSERT_EQ(entry.string().rfind(dir.path().string(), 0), 0u) << entry;
  platform::MemorySettingsStore settings;
  platform::MemorySecretStore secrets;
  bool windowRan = false;
  {
    // Real component-system hooks are used here; the window callback only records that it ran.
    Application app(settings, secrets, componentSystemHooks([&] { windowRan = true; }));
    EXPECT_FALSE(app.initInstance("Tovrik /RegServer"));
    EXPECT_FALSE(app.componentSystemStarted());
  }
  EXPECT_TRUE(std::filesystem::exists(entry));
  // Once registered, locating the class gives the same library that the search for an unregistered
  // copy finds.
  EXPECT_EQ(com::locateClassLibrary(vestrel::kClsidLink), com::findUnregisteredLibrary(vestrel::kClsidLink));
  {
    Application app(settings, secrets, componentSystemHooks([&] { windowRan = true; }));
    EXPECT_FALSE(app.initInstance("Tovrik -unregserver"));
  }
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(windowRan);
  // Neither switch reached the window, and the component thread is not left initialized.
  EXPECT_FALSE(com::threadInitialized());
  ::unsetenv("XDG_DATA_HOME");
}

// Before a normal start the entry is missing, names a file that is gone, or names a file that
// exists. The first two are rewritten to the library found by findUnregisteredLibrary; the third
// is kept, even though it names another copy.
TEST(RegistrationTest, AStartWritesTheEntryWhenItIsMissingOrNamesNoFile) {
  server::testing::ScratchDir dir;
  ::setenv("XDG_DATA_HOME", dir.path().c_str(), 1);
  const std::filesystem::path entry = com::registrationEntry(vestrel::kClsidLink);
  const std::filesystem::path other = dir.path() / "libOther.so";
  // The third case's entry can name this file, so that entry points at something that exists.
  std::ofstream(other) << "another copy";
  const auto found = com::findUnregisteredLibrary(vestrel::kClsidLink);
  ASSERT_TRUE(found);
  struct Case {
    const char* what;
    std::optional<std::filesystem::path> before;  // the entry's line, none for no entry
    std::filesystem::path after;
  };
  const Case cases[] = {
      {"no entry", std::nullopt, *found},
      {"an entry naming a removed library", dir.path() / "gone" / "libVestrel.so", *found},
      {"an entry naming a library that exists", other, other},
  };
  for (const Case& c : cases) {
    // Each case starts without an entry, whatever the case before it left.
    std::filesystem::remove(entry);
    if (c.before) {
      std::filesystem::create_directories(entry.parent_path());
      // The entry holds the library path as one line.
      std::ofstream(entry) << c.before->string() << "\n";
    }
    platform::MemorySettingsStore settings;
    platform::MemorySecretStore secrets;
    bool windowRan = false;
    Application app(settings, secrets, componentSystemHooks([&] { windowRan = true; }));
    app.initInstance("Tovrik");
    app.exitInstance();
    EXPECT_TRUE(windowRan) << c.what;
    EXPECT_EQ(com::registeredLibrary(vestrel::kClsidLink), c.after) << c.what;
    EXPECT_EQ(com::locateClassLibrary(vestrel::kClsidLink), c.after) << c.what;
  }
  ::unsetenv("XDG_DATA_HOME");
}

}  // namespace
}  // namespace tovrik::app
