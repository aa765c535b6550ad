// Signing in and out through the online component, the logon dialog's checks and where the
// logon details are kept.

#include <gtest/gtest.h>

#include <string>

#include "online_fixture.h"
#include "tests/component/scripted_http_peer.h"

namespace tovrik::online::testing {
namespace {

using platform::LogonDialogResult;

// Builds the logon dialog's answer for a user who typed these details and accepted them; once
// ui.logonResults runs out the dialog answers Cancel, which several tests below rely on.
LogonDialogResult typed(std::string user, std::string password) { return {false, std::move(user), std::move(password)}; }

class OnlineSessionTest : public OnlineFixture {};

TEST_F(OnlineSessionTest, FirstSignInAsksForTheDetailsAndKeepsThePasswordProtected) {
  // One queued answer is enough: no details are stored yet, so signIn opens the dialog once and
  // signs in with what it returns.
  ui.logonResults.push_back(typed(kUser, kPassword));
  ASSERT_TRUE(panel->signIn(true));
  EXPECT_TRUE(panel->signedIn());
  EXPECT_TRUE(logon.logonConfirmed);
  EXPECT_EQ(settings.get(app::kUserNameSetting), kUser);
  // The user name goes into the settings but the password must not, not even under its own
  // setting; it lives only in the secret store.
  EXPECT_FALSE(settings.contains(app::kPasswordSetting));
  EXPECT_EQ(secrets.lookup(platform::kPasswordSecretName), std::optional<std::string>(kPassword));
  // Scans every setting value for the password text, so a password hidden inside some other
  // setting also fails the test, and the failing setting's name is printed.
  for (const auto& [name, value] : settings.values()) EXPECT_EQ(value.find(kPassword), std::string::npos) << name;
  EXPECT_EQ(host.progressWindow.texts, (std::vector<std::string>{"Initialising...", "Signing In"}));
  // The progress window must be closed as often as it was opened, so no window is left hanging
  // after the sign-in.
  EXPECT_EQ(host.progressWindow.opened, host.progressWindow.closed);
  EXPECT_TRUE(ui.messages.empty());
  ASSERT_EQ(ui.dialogs.size(), 1u);
  EXPECT_EQ(ui.dialogs[0].title, "Configure Network Logon");
}

TEST_F(OnlineSessionTest, StoredDetailsSignInWithoutTheDialog) {
  // The fixture's signIn uses details that are already confirmed, so no dialog opens.
  EXPECT_TRUE(signIn());
  EXPECT_TRUE(ui.dialogs.empty());
  EXPECT_TRUE(panel->signOut());
  EXPECT_FALSE(panel->signedIn());
  EXPECT_FALSE(panel->holdsComponent());
  // A second sign-out finds nothing held and reports false instead of doing the work again.
  EXPECT_FALSE(panel->signOut());
}

TEST_F(OnlineSessionTest, WithoutAStoredPasswordTheFirstSignInOpensTheDialog) {
  settings.put(app::kUserNameSetting, kUser);
  // Only the user name is stored, so readLogonDetails cannot confirm the logon and the sign-in has
  // to ask.
  logon = app::readLogonDetails(settings, secrets);
  EXPECT_FALSE(logon.logonConfirmed);
  EXPECT_FALSE(panel->signIn(true));  // the dialog answers Cancel
  ASSERT_EQ(ui.dialogs.size(), 1u);
  // The dialog opens with the stored user name already filled in; a cancelled dialog shows no
  // error message.
  EXPECT_EQ(ui.dialogs[0].initialText, kUser);
  EXPECT_TRUE(ui.messages.empty());
}

TEST_F(OnlineSessionTest, EachSignInFailureShowsItsCodeAndWhatWentWrong) {
  struct Case {
    const char* what;
    std::function<std::string()> server;
    std::string expectedCode;
    std::string reason;  // in plain words, after the code
  };
  tovrik::testing::ScriptedHttpPeer busy;
  busy.reply("<msg typeid=\"1\"><code>13</code><description>Server busy</description></msg>");
  // Filled inside the block from a peer that is destroyed when the block ends, so nothing listens
  // on that port when the sign-in connects.
  uint16_t closedPort = 0;
  {
    tovrik::testing::ScriptedHttpPeer gone;
    closedPort = gone.port();
  }
  // Each case points the server setting somewhere else; the expected code is padded to four
  // characters, so code 13 reads "< 0013 >" and the connection failure reads "< -002 >".
  const Case cases[] = {
      {"a status reply with code 13", [&] { return busy.url(); }, "< 0013 >", "The server refused the sign-in."},
      {"no server listening", [&] { return "http://127.0.0.1:" + std::to_string(closedPort) + "/zentor/zentorServ.asp"; },
       "< -002 >", "The server could not be reached."},
      {"a wrong password", [&] { return serverUrl(); }, "< 0003 >", "The user name or the password is wrong."},
  };
  for (const Case& c : cases) {
    // Messages are cleared for each case so the single error message checked below belongs to this
    // case only.
    ui.messages.clear();
    settings.put(app::kServerUrlSetting, c.server());
    // Only the wrong-password case stores a bad password; the other two fail because of the server
    // they point at.
    rememberLogon(kUser, c.expectedCode == "< 0003 >" ? "wrong password" : kPassword);
    EXPECT_FALSE(panel->signIn(true)) << c.what;
    ASSERT_EQ(ui.messages.size(), 1u) << c.what;
    EXPECT_EQ(ui.messages[0].text,
              "Login Error:\nPlease check your network login details.\nIf the problem persists, contact product "
              "support quoting " + c.expectedCode + "\n\n" + c.reason)
        << c.what;
    EXPECT_EQ(ui.messages[0].caption, "") << c.what;
    EXPECT_EQ(ui.messages[0].buttons, platform::MessageButtons::Ok);
    // A failed sign-in clears the confirmation, holds no component and leaves the progress window
    // balanced, whatever the cause.
    EXPECT_FALSE(logon.logonConfirmed) << c.what;
    EXPECT_FALSE(panel->holdsComponent()) << c.what;
    EXPECT_FALSE(panel->signedIn()) << c.what;
    EXPECT_EQ(host.progressWindow.opened, host.progressWindow.closed) << c.what;
  }
  // After a failure the next sign-in asks for the details first.
  ui.dialogs.clear();
  // No dialog answer is queued, so the dialog that opens because the confirmation was cleared
  // answers Cancel and the sign-in returns false.
  EXPECT_FALSE(panel->signIn(true));
  EXPECT_EQ(ui.dialogs.size(), 1u);
}

TEST_F(OnlineSessionTest, LogonDialogRefusesBadDetailsAndReopensWithWhatWasTyped) {
  struct Case {
    LogonDialogResult typedIn;
    const char* message;  // shown before the dialog opens again; null when accepted
  };
  // 256 characters is one past the 255-character limit that both fields enforce.
  const std::string longText(256, 'a');
  const Case cases[] = {
      {typed("", kPassword), "Invalid User Name"},
      {typed("bob", "sixsix"), "Password must be at least 7 characters"},
      {typed(longText, kPassword), "User Name must be at most 255 characters"},
      {typed("bob", longText), "Password must be at most 255 characters"},
      {typed(std::string(255, 'b'), std::string(255, 'p')), nullptr},  // accepted; the server refuses it
  };
  for (const Case& c : cases) {
    ui.messages.clear();
    ui.dialogs.clear();
    // Only one answer is queued, so the dialog reopened after a refusal gets Cancel and
    // configureLogon returns.
    ui.logonResults = {c.typedIn};  // then Cancel
    panel->configureLogon();
    if (c.message) {
      ASSERT_EQ(ui.messages.size(), 1u) << c.message;
      EXPECT_EQ(ui.messages[0].text, c.message);
      EXPECT_EQ(ui.messages[0].caption, "");
      ASSERT_EQ(ui.dialogs.size(), 2u) << c.message;
      // The reopened dialog starts from the user name that was refused, not from the stored one.
      EXPECT_EQ(ui.dialogs[1].initialText, c.typedIn.userName);
    } else {
      ASSERT_EQ(ui.dialogs.size(), 1u);
      ASSERT_EQ(ui.messages.size(), 1u);
      // The longest accepted details pass the dialog's checks, but the server knows no such user,
      // so the single message is the sign-in error with code 0003.
      EXPECT_NE(ui.messages[0].text.find("< 0003 >"), std::string::npos);
    }
  }
}

TEST_F(OnlineSessionTest, SevenCharacterPasswordIsAcceptedByTheDialog) {
  std::string hash, error;
  // The test user is given a hash of the 7-character password made at the minimum hash cost, so
  // the shortest length the dialog allows can sign in for real.
  ASSERT_TRUE(server::PasswordHasher(server::HashCost::minimum()).hash("1234567", hash));
  ASSERT_TRUE(db->addUser("ann&co<1>", hash, error)) << error;
  ui.logonResults.push_back(typed("ann&co<1>", "1234567"));
  // The name holds "&" and "<", so the sign-in succeeds only if the server gets the name unchanged
  // and finds this user.
  EXPECT_TRUE(panel->configureLogon());  // the name reaches the server as it was typed
  EXPECT_TRUE(ui.messages.empty());
  EXPECT_EQ(settings.get(app::kUserNameSetting), "ann&co<1>");
}

TEST_F(OnlineSessionTest, CancellingTheDialogChangesNothing) {
  settings.put(app::kUserNameSetting, "old");
  secrets.store(platform::kPasswordSecretName, "old password");
  logon = app::readLogonDetails(settings, secrets);
  ASSERT_TRUE(logon.logonConfirmed);
  // Counts the settings writes so far; cancelling must add none.
  const int writes = settings.writes();
  EXPECT_FALSE(panel->configureLogon());
  EXPECT_EQ(logon.userName, "old");
  EXPECT_EQ(logon.password, "old password");
  EXPECT_EQ(settings.writes(), writes);
  EXPECT_EQ(secrets.lookup(platform::kPasswordSecretName), std::optional<std::string>("old password"));
  // Opening the dialog cleared the confirmation: the next sign-in asks again.
  ui.dialogs.clear();
  // The dialog answers Cancel again because no answer is queued, so the sign-in fails without
  // trying the server.
  EXPECT_FALSE(panel->signIn(true));
  EXPECT_EQ(ui.dialogs.size(), 1u);
}

TEST_F(OnlineSessionTest, AnOlderCopysPlainPasswordIsRemovedOnceProtected) {
  settings.put(app::kUserNameSetting, kUser);
  // The password is also stored as a plain setting, which readLogonDetails accepts and confirms.
  settings.put(app::kPasswordSetting, kPassword);
  logon = app::readLogonDetails(settings, secrets);
  EXPECT_TRUE(logon.logonConfirmed);
  EXPECT_EQ(logon.password, kPassword);
  ASSERT_TRUE(panel->signIn(true));
  // After a successful sign-in the plain setting is gone and the same password is in the secret
  // store.
  EXPECT_FALSE(settings.contains(app::kPasswordSetting));
  EXPECT_EQ(secrets.lookup(platform::kPasswordSecretName), std::optional<std::string>(kPassword));
}

TEST_F(OnlineSessionTest, WithoutASecretServiceThePasswordIsKeptNowhere) {
  // With the secret store unreachable the typed password is still used for this sign-in but cannot
  // be saved.
  secrets.setReachable(false);
  ui.logonResults.push_back(typed(kUser, kPassword));
  ASSERT_TRUE(panel->signIn(true));
  EXPECT_EQ(settings.get(app::kUserNameSetting), kUser);
  EXPECT_FALSE(settings.contains(app::kPasswordSetting));
  secrets.setReachable(true);
  // Made reachable again, the store shows nothing was written while it was down.
  EXPECT_FALSE(secrets.lookup(platform::kPasswordSecretName));
  // The next start has the user name but no password, so the dialog comes first.
  secrets.setReachable(false);
  EXPECT_FALSE(app::readLogonDetails(settings, secrets).logonConfirmed);
}

TEST_F(OnlineSessionTest, WithoutASecretServiceAStalePlainPasswordIsDropped) {
  secrets.setReachable(false);
  settings.put(app::kUserNameSetting, kUser);
  // A plain password setting left from before is removed when new details are accepted, even
  // though the new password cannot be stored anywhere.
  settings.put(app::kPasswordSetting, "what worked once");
  logon = app::readLogonDetails(settings, secrets);
  ui.logonResults.push_back(typed(kUser, kPassword));
  ASSERT_TRUE(panel->configureLogon());
  EXPECT_FALSE(settings.contains(app::kPasswordSetting));
}

TEST_F(OnlineSessionTest, FailedSignInFromTheLogonButtonLeavesNoComponentAndSearchesFail) {
  ASSERT_TRUE(signIn());
  ui.logonResults.push_back(typed(kUser, "not the password"));
  // The wrong password is tried while already signed in; the failure also drops the component that
  // the earlier sign-in held.
  EXPECT_FALSE(panel->configureLogon());
  EXPECT_FALSE(panel->holdsComponent());
  ui.messages.clear();
  ui.searchResults.push_back({false, 0, "Kart"});
  // Without a component the search cannot run, so it reports a failure and leaves no search
  // pending.
  panel->startSearch();
  finishSearch();
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_EQ(ui.messages[0].text, "Internet Search\tFailed");
  EXPECT_FALSE(panel->searchPending());
}

}  // namespace
}  // namespace tovrik::online::testing
