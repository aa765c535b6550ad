#pragma once
// The program's entry as far as it needs no window: the component system started first and
// stopped last, the registration switches, the logon details read from the settings, the main
// window run in between (handed in by the shell), and the settings names the program shares.

#include <functional>
#include <string>
#include <string_view>

namespace tovrik::platform {
class SecretStore;
class SettingsStore;
}  // namespace tovrik::platform

namespace tovrik::app {

inline constexpr std::string_view kUserNameSetting = "UserName";
inline constexpr std::string_view kPasswordSetting = "Password";  // only ever read: an older copy's plain value
inline constexpr std::string_view kRomTimestampSetting = "ROM timestamp";
inline constexpr std::string_view kCheatsListTimestampSetting = "Cheats list timestamp";
inline constexpr std::string_view kServerUrlSetting = "ServerURL";
// The server page when "ServerURL" is not set: the reference server on this machine, so that a
// fresh copy sends nothing to any host the user did not choose.
inline constexpr std::string_view kDefaultServerUrl = "http://127.0.0.1:8080/zentor/zentorServ.asp";

std::string serverUrl(const platform::SettingsStore& settings);

// The sign-in details the online panel works with. `logonConfirmed` (memory only) says that
// both a user name and a password could be had, or that they worked at the last sign-in.
struct LogonDetails {
  std::string userName;
  std::string password;
  bool logonConfirmed = false;
};

// "UserName" from the settings; the password from the secret store, else an older copy's plain
// "Password" value as it stands. Nothing is written.
LogonDetails readLogonDetails(const platform::SettingsStore& settings, platform::SecretStore& secrets);

// After a successful sign-in: "UserName" into the settings, the password into the secret
// store. A plain "Password" value is removed once the protected one is kept, and also when it
// no longer is the password that worked. When no secret service can be reached the password is
// kept nowhere and is asked for at the next start.
void storeLogonDetails(const LogonDetails& details, platform::SettingsStore& settings, platform::SecretStore& secrets);

enum class RegistrationSwitch { None, Register, Unregister };

// The first '-' or '/' whose following text, through the end of the command line, is
// "UnregServer" or "RegServer" in any case; only the first such switch counts.
RegistrationSwitch findRegistrationSwitch(std::string_view commandLine);

// What the entry does outside itself, so that the start-up order is testable without a window.
struct ApplicationHooks {
  std::function<bool()> startComponents;    // the component system for this thread
  std::function<void()> stopComponents;
  std::function<bool()> registerServer;     // "RegServer"
  std::function<bool()> unregisterServer;   // "UnregServer"
  std::function<void()> registerWhenMissing;  // every start without a switch, before the window
  std::function<void()> runMainWindow;      // creates the main window, runs it, destroys it
};

// The registration the program's switches write and remove: the component system's entry for
// the online component's class, naming the library that serves it.
bool registerOnlineComponent();
bool unregisterOnlineComponent();
// Writes that entry when there is none or it names no file, so that an installed program needs
// no registration step; an entry naming another library that exists is kept.
bool registerOnlineComponentWhenMissing();

// The hooks of the real program over the component system, with `runMainWindow` supplied by
// the shell.
ApplicationHooks componentSystemHooks(std::function<void()> runMainWindow);

class Application {
 public:
  Application(platform::SettingsStore& settings, platform::SecretStore& secrets, ApplicationHooks hooks);

  // The start-up sequence: the component system; a registration switch ends the run at once;
  // otherwise a missing registration is written, the logon details are read and the main
  // window is run. False when the program is to end, which is always the case here: the
  // program is never started by the component system.
  bool initInstance(std::string_view commandLine);
  // Stops the component system when it was started; the exit code.
  int exitInstance();

  LogonDetails& logon() { return logon_; }
  platform::SettingsStore& settings() { return settings_; }
  platform::SecretStore& secrets() { return secrets_; }
  bool componentSystemStarted() const { return componentSystemStarted_; }

 private:
  platform::SettingsStore& settings_;
  platform::SecretStore& secrets_;
  ApplicationHooks hooks_;
  LogonDetails logon_;
  bool componentSystemStarted_ = false;
};

}  // namespace tovrik::app
