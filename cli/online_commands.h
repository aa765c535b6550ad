#pragma once
// `tovrik-cli online SUBCOMMAND ...`: the online database through the online component. Each
// subcommand registers itself below the "online" group; OnlineSession and takeOnlineLogin are
// the shared opening every subcommand uses (create the Link through the component system,
// initialise it, sign in).
//
// Every subcommand that signs in takes --server URL and --user NAME; the password is read from
// stdin (one line, its line end dropped) and never printed. Left out, they are the stored
// "ServerURL" and "UserName", and without --user the stored password is used (stdin is not
// read). A sign-in that works stores what was given, the password in the desktop's secret
// store only. A failing component call prints its return code and comment as one line
// "<code> <comment>" on stderr and the subcommand exits 1.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "cli/cli.h"
#include "cli/command_tree.h"
#include "component/ilink.h"
#include "online/online_session.h"
#include "platform/com/component_system.h"

namespace tovrik::platform {
class SecretStore;
}

namespace tovrik::cli {

// The options of every subcommand that signs in.
inline const OptionSpec kServerOption{"--server", "URL"};
inline const OptionSpec kUserOption{"--user", "NAME"};
// The lines of their help pages about the logon.
extern const char* const kLogonHelp;

// The outcome of one component call.
using ComponentResult = online::ComponentAnswer;
// "<code> <comment>", the comment in UTF-8.
std::string resultLine(const ComponentResult& result);

// The logon details: --server URL and --user NAME from the arguments, the password from stdin;
// or what is stored. The user name and password become the program's 8-bit text (a usage error
// when they hold a character it cannot write). A usage error when one is left out and none is
// stored.
struct OnlineLogin {
  std::string server;    // as typed (UTF-8)
  std::string user;      // Windows-1252 bytes
  std::string password;  // Windows-1252 bytes
  bool serverGiven = false;
  bool userGiven = false;
};
OnlineLogin takeOnlineLogin(Context& ctx, Arguments& args);
// After a sign-in that worked: the server given as "ServerURL"; the user given as "UserName"
// and the password in the secret store (`secrets`; none: the server only).
void storeOnlineLogin(Context& ctx, const OnlineLogin& login, platform::SecretStore* secrets);

// One Link of the online component for the calling thread, created through the component
// system. When it goes it signs out (if it signed in) and releases the Link.
class OnlineSession {
 public:
  explicit OnlineSession(Context& ctx);
  ~OnlineSession();
  OnlineSession(const OnlineSession&) = delete;
  OnlineSession& operator=(const OnlineSession&) = delete;

  // Creates the Link and initialises it with the provider document. False when either failed,
  // with the reason on stderr (for Initialize: its "<code> <comment>").
  bool start();
  // SigninUser with the sign-in document of `login`, as the online panel signs in.
  ComponentResult signIn(const OnlineLogin& login);
  // SignoutUser, when signed in.
  ComponentResult signOut();
  bool signedIn() const { return signedIn_; }

  vestrel::ILink& link() const { return *link_.get(); }
  // Prints resultLine(result) on stderr; returns kExitFailure.
  int fail(const ComponentResult& result);

  // The common opening: start(), then signIn(); false (the failure on stderr) unless signed in.
  bool open(const OnlineLogin& login);

 private:
  Context& ctx_;
  com::ThreadScope components_;
  com::Ref<vestrel::ILink> link_;
  bool signedIn_ = false;
};

}  // namespace tovrik::cli
