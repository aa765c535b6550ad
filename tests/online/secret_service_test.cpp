// The password through a real Secret Service: a private D-Bus session with a keyring daemon of
// its own (unlocked with a test password), with HOME and the XDG folders in a scratch folder,
// started once for this program before anything in it speaks D-Bus.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "online_fixture.h"
#include "platform/qt/qsettings_store.h"
#include "platform/secret/libsecret_secret_store.h"

// This process's environment; start() copies it into the session's environment after dropping
// every HOME, XDG_ and DBUS_ entry.
extern char** environ;

namespace tovrik::online::testing {
namespace {

// The keyring session for the whole program; `ready` false (with `why`) when it did not start.
struct KeyringSession {
  // Scratch folder made by mkdtemp. It holds the five folders the session uses as HOME and XDG
  // folders, plus the bus-address file, and stop() removes all of it.
  std::filesystem::path root;
  // Process id of dbus-run-session, or -1 when it was not spawned, so stop() waits only for a
  // child that exists.
  pid_t pid = -1;
  // Write end of the pipe that is the session's stdin. Nothing is ever written to it; closing it
  // lets the script's `cat` see end of file, and the script then kills the keyring and exits.
  int stdinPipe = -1;
  bool ready = false;
  std::string why;

  // Steps in order: make the folders, build the script and environment, spawn the session, then
  // poll until the secrets name is owned. Every failure goes through fail(), so `why` names the
  // stage that stopped.
  void start() {
    // mkdtemp rewrites the XXXXXX in place, so the pattern has to be a writable array and not a
    // string literal.
    char pattern[] = "/tmp/tovrik-keyring-XXXXXX";
    root = ::mkdtemp(pattern);
    for (const char* sub : {"home", "run", "data", "config", "cache"}) std::filesystem::create_directories(root / sub);
    // owner_all sets the runtime folder to 0700, readable and writable by its owner only.
    std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
    // The shell inside the session writes its bus address into this file. It is the only way this
    // program learns the private bus.
    const std::string addressFile = (root / "bus-address").string();
    // The shell first records the address. It then feeds the unlock password to the daemon in the
    // background and blocks in `cat` until stdin closes. After that it kills the daemon and waits
    // for it.
    const std::string script =
        "printf '%s\\n' \"$DBUS_SESSION_BUS_ADDRESS\" > '" + addressFile + "'; "
        "printf %s keyring-test-unlock | gnome-keyring-daemon --foreground --unlock --components=secrets "
        ">/dev/null 2>&1 & keyring=$!; cat >/dev/null; kill $keyring; wait";
    // The three prefixes are skipped so no inherited entry points the session at the user's own
    // home, folders or bus; the scratch folders are added below.
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string entry = *e;
      // rfind(prefix, 0) == 0 only matches the prefix at position 0, so it works as a starts-with
      // test.
      if (entry.rfind("HOME=", 0) == 0 || entry.rfind("XDG_", 0) == 0 || entry.rfind("DBUS_", 0) == 0) continue;
      env.push_back(entry);
    }
    env.push_back("HOME=" + (root / "home").string());
    env.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    env.push_back("XDG_DATA_HOME=" + (root / "data").string());
    env.push_back("XDG_CONFIG_HOME=" + (root / "config").string());
    env.push_back("XDG_CACHE_HOME=" + (root / "cache").string());
    // envp points into the strings owned by env, so env must stay alive until the spawn. The
    // trailing nullptr ends the array.
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    // fds[0] becomes the child's stdin; fds[1] stays here as stdinPipe.
    int fds[2];
    if (::pipe(fds) != 0) return fail("no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child reads from the pipe. Its copy of the write end is closed; if the child kept it,
    // `cat` would never see end of file.
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    // Nothing the session prints reaches the test output.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // posix_spawnp takes char* arguments, so each word lives in a named std::string whose data()
    // can be passed.
    std::string program = "dbus-run-session", dashes = "--", shell = "sh", dashC = "-c", body = script;
    char* argv[] = {program.data(), dashes.data(), shell.data(), dashC.data(), body.data(), nullptr};
    // posix_spawnp searches PATH for the program and returns an error number itself; it does not
    // report through errno.
    const int spawned = ::posix_spawnp(&pid, "dbus-run-session", &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    // The write end is kept even when the spawn failed, so stop() closes it either way.
    stdinPipe = fds[1];
    // pid is reset to -1 so stop() does not wait on a process that never started.
    if (spawned != 0) {
      pid = -1;
      return fail("dbus-run-session could not be started");
    }

    // Waiting for another program to come up: its own start-up time, not a time-out under test.
    std::string address;
    // Up to 200 tries 50 ms apart, about 10 seconds. Each try reads the address file until it
    // holds a line, then checks whether the secrets service owns its name.
    for (int attempt = 0; attempt < 200 && !ready; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Once the address is known it is not read again. setenv then points this program's own
      // D-Bus connections at the private bus before any test makes one.
      if (address.empty()) {
        std::ifstream in(addressFile);
        std::getline(in, address);
        if (address.empty()) continue;
        ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
      }
      // A true answer ends the loop.
      ready = serviceOwned(address);
    }
    // An empty address means the bus never wrote its file; otherwise the bus came up but the
    // keyring daemon did not claim its name.
    if (!ready) fail(address.empty() ? "the private bus did not start" : "gnome-keyring-daemon did not come up");
  }

  // Asked with gdbus in a process of its own, so this program's bus connection is first made
  // once the service is there.
  static bool serviceOwned(const std::string& address) {
    // The address is passed only to this gdbus command's environment and quoted for the shell.
    const std::string command = "DBUS_SESSION_BUS_ADDRESS='" + address +
                                "' gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
                                "--method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null";
    // popen runs the command through the shell. A failure to start counts as not owned.
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return false;
    // Only the first line of the reply is read, at most 63 characters. The zeroed buffer keeps it
    // terminated.
    char buffer[64] = {};
    // The answer counts as owned only when gdbus printed a line containing "true". No output, from
    // a failed call, gives false.
    const bool owned = std::fgets(buffer, sizeof buffer, pipe) && std::string(buffer).find("true") != std::string::npos;
    ::pclose(pipe);
    return owned;
  }

  // Records the reason and clears ready. Callers in start() return its void result directly.
  void fail(std::string reason) {
    why = std::move(reason);
    ready = false;
  }

  // Ends the session started by start(). Each step checks its own field, so it is harmless after a
  // partial start.
  void stop() {
    if (stdinPipe >= 0) ::close(stdinPipe);  // ends the session's shell, its keyring and its bus
    // With pid at -1 there is no child to wait for.
    if (pid > 0) {
      int status = 0;
      // Gives the child up to 100 polls of 50 ms, about 5 seconds, to exit on its own after stdin
      // closed.
      for (int i = 0; i < 100 && ::waitpid(pid, &status, WNOHANG) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      // If it is still running it gets SIGTERM, and the blocking waitpid then reaps it.
      if (::waitpid(pid, &status, WNOHANG) == 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, &status, 0);
      }
    }
    // The error_code overload keeps remove_all from throwing during teardown, even if the folder
    // is missing or only partly removable.
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
  }
};

// Set by KeyringEnvironment::SetUp before the first test and back to null after TearDown.
// REQUIRE_KEYRING treats null as "not started".
KeyringSession* keyring = nullptr;

// GoogleTest runs a global environment's SetUp before any test and its TearDown after the last
// one, so one keyring serves the whole program.
class KeyringEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    keyring = new KeyringSession;
    keyring->start();
  }
  void TearDown() override {
    keyring->stop();
    delete keyring;
    keyring = nullptr;
  }
};

// Registration runs during static initialisation, before the tests start. GoogleTest takes
// ownership of the environment, and `registered` exists only to force the call.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new KeyringEnvironment);

// Skips the calling test, giving the recorded reason, when there is no session or it never became
// ready.
#define REQUIRE_KEYRING()                                                                       \
  if (!keyring || !keyring->ready) GTEST_SKIP() << "no private Secret Service: " << (keyring ? keyring->why : "")

// Returns every regular file under root whose raw bytes contain needle. Folders it may not read
// are passed over instead of throwing.
std::vector<std::string> filesHolding(const std::filesystem::path& root, const std::string& needle) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    // The whole file is read in binary, so the search also finds the needle inside non-text data.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.find(needle) != std::string::npos) found.push_back(entry.path().string());
  }
  return found;
}

// The password goes through store, replace, lookup and remove against the real daemon.
TEST(SecretServiceTest, KeepsReplacesAndForgetsASecret) {
  REQUIRE_KEYRING();
  platform::LibsecretSecretStore store;
  // The keyring was just created for this program, so nothing is stored under this name yet.
  EXPECT_FALSE(store.lookup("Password"));
  ASSERT_TRUE(store.store("Password", "first one"));
  ASSERT_TRUE(store.store("Password", "caf\xE9 \x80 second"));  // 8-bit text survives the UTF-8 edge
  EXPECT_EQ(store.lookup("Password"), std::optional<std::string>("caf\xE9 \x80 second"));
  // A lookup under a different name does not find the stored secret.
  EXPECT_FALSE(store.lookup("Other"));
  EXPECT_TRUE(store.remove("Password"));
  EXPECT_FALSE(store.lookup("Password"));
  // Removing a secret that is already gone still reports success.
  EXPECT_TRUE(store.remove("Password"));
}

// The panel signing in against the reference server with the real settings file and keyring.
class PasswordOnDisk : public OnlineFixture {};

// The settings file starts with a plain-text password in it. The check is that signing in moves
// the password into the keyring, and that the next start reads it back from there.
TEST_F(PasswordOnDisk, ThePasswordIsInNoFileTheProgramWritesAndComesBackAtTheNextStart) {
  REQUIRE_KEYRING();
  // A distinctive text, so a raw byte search of every file can only match the password itself.
  const std::string password = "Un1que-Passw0rd-Text";
  std::string hash, error;
  // The lowest hash cost keeps the server-side hashing short.
  ASSERT_TRUE(server::PasswordHasher(server::HashCost::minimum()).hash(password, hash));
  ASSERT_TRUE(db->addUser("bob", hash, error)) << error;
  setCheatList("2004-03-03", cheatList("Kart Race"));

  const std::filesystem::path settingsFile = dataRoot / "Tovrik.conf";
  platform::QSettingsStore fileSettings(settingsFile);
  fileSettings.put(app::kServerUrlSetting, serverUrl());
  fileSettings.put(app::kUserNameSetting, "bob");
  fileSettings.put(app::kPasswordSetting, password);  // left by an older copy
  platform::LibsecretSecretStore keyringStore;
  // Reads the logon from the settings file, which still holds the password, together with the
  // keyring.
  app::LogonDetails logonDetails = app::readLogonDetails(fileSettings, keyringStore);
  ASSERT_TRUE(logonDetails.logonConfirmed);
  {
    // Scoped so the panel is destroyed, and has written what it writes, before the files are
    // searched.
    CRollout realPanel(RolloutContext{ui, fileSettings, keyringStore, logonDetails, host, results, details, dataRoot,
                                      [] { return std::string(kNow); }});
    ASSERT_TRUE(realPanel.signIn(true));
    host.cheatView = true;
    realPanel.refresh();
    // The search worker runs on its own thread. The posted UI work is run after it finishes so the
    // refresh completes.
    realPanel.waitForSearchWorker();
    ui.runPosted();
    EXPECT_TRUE(realPanel.signOut());
  }
  EXPECT_TRUE(std::filesystem::exists(dataRoot / "webcache" / "webcheats.fcd"));
  // The plain-text password setting is gone from the settings file after the sign-in.
  EXPECT_FALSE(fileSettings.contains(app::kPasswordSetting));
  // No file in the fixture's folder contains the password.
  EXPECT_TRUE(filesHolding(dir.path(), password).empty());
  // The keyring's own files in the scratch folder do not contain it either.
  EXPECT_TRUE(filesHolding(keyring->root, password).empty());  // the keyring file is encrypted

  // A fresh QSettingsStore on the same file stands in for the program's next start.
  const app::LogonDetails next = app::readLogonDetails(platform::QSettingsStore(settingsFile), keyringStore);
  EXPECT_EQ(next.userName, "bob");
  EXPECT_EQ(next.password, password);
  EXPECT_TRUE(next.logonConfirmed);
  // Clears the stored password so the shared keyring holds nothing afterwards.
  keyringStore.remove(platform::kPasswordSecretName);
}

}  // namespace
}  // namespace tovrik::online::testing
