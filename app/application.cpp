/*
 * Implements the program's start-up and shut-down around a set of hooks, plus helpers for the
 * server address, the logon details, the registration switches and the online component's
 * registration. Application::initInstance starts the component system. It then either handles a
 * registration switch and stops the system again, or registers the component when missing, reads
 * the logon details into logon_ and runs the main window. componentSystemStarted_ tells
 * exitInstance whether the component system still has to be stopped, so it is stopped once.
 * componentSystemHooks binds the hooks to the real component system.
 */
#include "app/application.h"

#include "component/ilink.h"
#include "platform/com/component_system.h"
#include "platform/secret_store.h"
#include "platform/settings_store.h"

namespace tovrik::app {
namespace {

// ASCII-only case folding: bytes outside 'A'–'Z' compare exactly, and only texts of equal length
// can match.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::string serverUrl(const platform::SettingsStore& settings) {
  std::string url = settings.get(kServerUrlSetting);
  return url.empty() ? std::string(kDefaultServerUrl) : url;
}

LogonDetails readLogonDetails(const platform::SettingsStore& settings, platform::SecretStore& secrets) {
  LogonDetails details;
  details.userName = settings.get(kUserNameSetting);
  // A protected password wins; the plain setting is read only when the secret store has none.
  if (auto kept = secrets.lookup(platform::kPasswordSecretName)) {
    details.password = std::move(*kept);
  } else {
    details.password = settings.get(kPasswordSetting);
  }
  // Only presence is checked here; no sign-in is attempted.
  details.logonConfirmed = !details.userName.empty() && !details.password.empty();
  return details;
}

void storeLogonDetails(const LogonDetails& details, platform::SettingsStore& settings, platform::SecretStore& secrets) {
  settings.put(kUserNameSetting, details.userName);
  const bool protectedKept = secrets.store(platform::kPasswordSecretName, details.password);
  // The plain value is removed when the protected copy was kept, or when it differs from the new
  // password. A plain value equal to the password stays when the secret store refused it.
  if (settings.contains(kPasswordSetting) &&
      (protectedKept || settings.get(kPasswordSetting) != details.password)) {
    settings.remove(kPasswordSetting);
  }
}

RegistrationSwitch findRegistrationSwitch(std::string_view commandLine) {
  // Each '-' or '/' is tried in turn, and the whole remainder must match. For "app.exe /regserver"
  // the '/' gives "regserver", a Register; "-RegServer x" matches nothing.
  for (size_t at = commandLine.find_first_of("-/"); at != std::string_view::npos;
       at = commandLine.find_first_of("-/", at + 1)) {
    const std::string_view rest = commandLine.substr(at + 1);
    if (equalsIgnoringCase(rest, "UnregServer")) return RegistrationSwitch::Unregister;
    if (equalsIgnoringCase(rest, "RegServer")) return RegistrationSwitch::Register;
  }
  return RegistrationSwitch::None;
}

bool registerOnlineComponent() {
  const auto library = com::findUnregisteredLibrary(vestrel::kClsidLink);
  // False, with nothing written, when no unregistered library is found.
  return library && com::registerClass(vestrel::kClsidLink, *library);
}

bool unregisterOnlineComponent() { return com::unregisterClass(vestrel::kClsidLink); }

bool registerOnlineComponentWhenMissing() {
  // Short-circuits: an existing registration means nothing is written.
  return com::registeredLibrary(vestrel::kClsidLink) || registerOnlineComponent();
}

ApplicationHooks componentSystemHooks(std::function<void()> runMainWindow) {
  ApplicationHooks hooks;
  hooks.startComponents = [] { return com::succeeded(com::initializeThread()); };
  hooks.stopComponents = [] { com::uninitializeThread(); };
  hooks.registerServer = registerOnlineComponent;
  hooks.unregisterServer = unregisterOnlineComponent;
  hooks.registerWhenMissing = [] { registerOnlineComponentWhenMissing(); };
  hooks.runMainWindow = std::move(runMainWindow);
  return hooks;
}

Application::Application(platform::SettingsStore& settings, platform::SecretStore& secrets, ApplicationHooks hooks)
    : settings_(settings), secrets_(secrets), hooks_(std::move(hooks)) {}

bool Application::initInstance(std::string_view commandLine) {
  // Set before the start hook runs and cleared when it fails, so exitInstance stops only a system
  // that started.
  componentSystemStarted_ = true;
  if (!hooks_.startComponents || !hooks_.startComponents()) {
    componentSystemStarted_ = false;
    return false;
  }
  const RegistrationSwitch registration = findRegistrationSwitch(commandLine);
  if (registration != RegistrationSwitch::None) {
    // The outcome is not reported: a registration run ends silently either way.
    if (registration == RegistrationSwitch::Register) {
      if (hooks_.registerServer) hooks_.registerServer();
    } else if (hooks_.unregisterServer) {
      hooks_.unregisterServer();
    }
    if (hooks_.stopComponents) hooks_.stopComponents();
    componentSystemStarted_ = false;
    return false;
  }
  if (hooks_.registerWhenMissing) hooks_.registerWhenMissing();
  logon_ = readLogonDetails(settings_, secrets_);
  if (hooks_.runMainWindow) hooks_.runMainWindow();
  return false;
}

int Application::exitInstance() {
  if (componentSystemStarted_) {
    if (hooks_.stopComponents) hooks_.stopComponents();
    componentSystemStarted_ = false;
  }
  return 0;
}

}  // namespace tovrik::app
