/*
 * Signs the online panel in and out of the online component. signIn creates a Link, runs
 * Initialize and then SigninUser, each inside a ComponentCall hold, and on any failure releases
 * the link and closes the progress dialog. Only a full success stores the logon details and marks
 * the panel signed in. configureLogon reopens the logon dialog until the typed details pass its
 * checks, then signs out and signs in again without asking. The document builder and the error
 * texts are shared with the command line.
 */
#include "online/online_session.h"

#include <cstdio>
#include <mutex>

#include "app/application.h"
#include "online/component_call.h"
#include "online/rollout.h"
#include "platform/com/component_system.h"
#include "platform/com/windows1252.h"
#include "platform/com/xml_document.h"
#include "platform/com/xml_text.h"
#include "platform/ui.h"

namespace tovrik::online {
namespace {

// The cast through unsigned char keeps a byte above 0x7F from sign-extending, so byte 0xE9 becomes
// the unit 0x00E9 and not 0xFFE9; markup characters such as '<' are written as references.
void appendSameValueEscaped(std::u16string& out, std::string_view bytes) {
  for (const char b : bytes) {
    text::appendXmlEscaped(out, static_cast<char16_t>(static_cast<unsigned char>(b)), text::XmlEscape::Text);
  }
}

ComponentAnswer answered(com::Status status, int32_t code, const com::BStringHolder& comment) {
  return {status, code, comment.str()};
}

using platform::MessageButtons;
using platform::MessageIcon;

constexpr std::string_view kComponentCaption = "Pelgrin SP";
// The first line is the one users know; the rest says what helps here: the online component is
// the library libVestrel.so, found through its registration entry.
constexpr std::string_view kXmlComponentFailed =
    "ERROR: The XML component failed to start.\nThe online component (libVestrel.so) could not be loaded.\n"
    "Run Tovrik -RegServer to register it again, or reinstall Tovrik.";
constexpr std::string_view kInvalidUserName = "Invalid User Name";
constexpr std::string_view kPasswordTooShort = "Password must be at least 7 characters";
constexpr std::string_view kUserNameTooLong = "User Name must be at most 255 characters";
constexpr std::string_view kPasswordTooLong = "Password must be at most 255 characters";

std::string eightBit(std::u16string_view units) {
  std::string bytes;
  text::narrow(units, bytes);
  return bytes;
}


}  // namespace

std::u16string signinDocument(std::string_view userName, std::string_view password) {
  std::u16string out = u"<?xml version=\"1.0\"?><signin><user>";
  appendSameValueEscaped(out, userName);
  out += u"</user><pass>";
  appendSameValueEscaped(out, password);
  out += u"</pass></signin>";
  return out;
}

// False only when no DOM document can be made. A refusal from the component comes back through
// `answer` with a true return.
bool initializeComponent(vestrel::ILink& link, ComponentAnswer& answer) {
  com::Ref<com::IXmlDocument> init = com::newXmlDocument();
  if (!init) return false;
  bool wellFormed = false;
  init->LoadXml(kInitialisationDocument, &wellFormed);
  int32_t code = 0;
  com::BStringHolder comment;
  const com::Status status = link.Initialize(init.get(), &code, comment.put());
  answer = answered(status, code, comment);
  return true;
}

ComponentAnswer signInComponent(vestrel::ILink& link, std::string_view userName, std::string_view password,
                                const std::u16string& serverUrl) {
  com::Ref<com::IXmlDocument> details = com::newXmlDocument();
  bool wellFormed = false;
  // When no DOM document could be made, SigninUser is still called, with a null document.
  if (details) details->LoadXml(signinDocument(userName, password).c_str(), &wellFormed);
  int32_t code = 0;
  com::BStringHolder comment;
  const com::Status status = link.SigninUser(details.get(), serverUrl.c_str(), &code, comment.put());
  return answered(status, code, comment);
}

std::string loginErrorMessage(int32_t code) {
  char number[32];
  // The width of 4 counts the sign: code 3 prints "0003" and -2 prints "-002".
  std::snprintf(number, sizeof number, "%04d", static_cast<int>(code));
  return std::string("Login Error:\nPlease check your network login details.\nIf the problem persists, contact "
                     "product support quoting < ") +
         number + " >\n\n" + std::string(loginErrorReason(code));
}

std::string_view loginErrorReason(int32_t code) {
  // kComponentSendFailed (-2) is tested before the general negative case; otherwise it would be
  // reported as an answer that could not be understood.
  if (code == kServerBadLogin) return "The user name or the password is wrong.";
  if (code == kComponentSendFailed) return "The server could not be reached.";
  if (code < 0) return "The server's answer could not be understood.";
  return "The server refused the sign-in.";
}

bool CRollout::signIn(bool askForLogon) {
  // configureLogon runs the dialog and then calls signIn(false) itself.
  if (askForLogon && !ctx_.logon.logonConfirmed) return configureLogon();
  // The ComponentCall holds below never check allowed(). This return keeps a sign-in started from
  // inside a component call from calling the component without holding the lock.
  if (uiInComponent_) return false;
  ProgressWindow& progress = ctx_.host.progress();
  progress.open("Initialising...");
  com::Ref<vestrel::ILink> link = com::createInstance<vestrel::ILink>(vestrel::kClsidLink, vestrel::kIidILink);
  if (!link) {
    progress.close();
    return false;
  }
  {
    // Set under the lock because the search worker uses link_ while holding componentMutex_.
    std::lock_guard<std::mutex> lock(componentMutex_);
    link_ = link;
  }
  // Every failure after this point lets the component go the same way.
  const auto giveUp = [&] {
    // Drops the local reference first; releaseLink then clears link_ under the lock.
    link.reset();
    releaseLink();
    progress.close();
    return false;
  };
  ComponentAnswer answer;
  bool documentMade = false;
  {
    ComponentCall call(*this);
    documentMade = initializeComponent(*link.get(), answer);
  }
  if (!documentMade) {
    ctx_.ui.messageBox(kXmlComponentFailed, kComponentCaption, MessageIcon::Stop, MessageButtons::Ok);
    return giveUp();
  }
  if (!answer.succeeded()) {
    // Cleared so that the next signIn(true) opens the logon dialog again. The message is the
    // component's own comment.
    ctx_.logon.logonConfirmed = false;
    ctx_.ui.messageBox(eightBit(answer.comment), kComponentCaption, MessageIcon::Stop, MessageButtons::Ok);
    return giveUp();
  }

  progress.setText("Signing In");
  const std::u16string url = text::widen(app::serverUrl(ctx_.settings));
  {
    ComponentCall call(*this);
    answer = signInComponent(*link.get(), ctx_.logon.userName, ctx_.logon.password, url);
  }
  if (!answer.succeeded()) {
    ctx_.ui.messageBox(loginErrorMessage(answer.code), "", MessageIcon::None, MessageButtons::Ok);
    ctx_.logon.logonConfirmed = false;
    return giveUp();
  }
  // The details are stored only after the server has accepted them.
  app::storeLogonDetails(ctx_.logon, ctx_.settings, ctx_.secrets);
  ctx_.logon.logonConfirmed = true;
  signedIn_ = true;
  progress.close();
  return true;
}

bool CRollout::signOut() {
  if (!signedIn_) return false;
  {
    ComponentCall call(*this);
    // Refused, leaving the panel signed in, while a call of this thread is already inside the
    // component.
    if (!call.allowed()) return false;
    if (link_) {
      int32_t code = 0;
      com::BStringHolder comment;
      link_->SignoutUser(&code, comment.put());
      link_.reset();
    }
  }
  signedIn_ = false;
  return true;
}

bool CRollout::configureLogon() {
  std::string userName = ctx_.logon.userName;
  std::string password = ctx_.logon.password;
  // Cleared first, so a cancelled dialog leaves the logon unconfirmed.
  ctx_.logon.logonConfirmed = false;
  for (;;) {
    platform::LogonDialogResult typed = ctx_.ui.configureNetworkLogon(userName, password);
    if (typed.cancelled) return false;
    userName = std::move(typed.userName);
    password = std::move(typed.password);
    std::string_view problem;
    // Only the first failing check is shown, and the dialog reopens with the typed values. For
    // example, a six-character password gives "Password must be at least 7 characters".
    if (userName.empty()) {
      problem = kInvalidUserName;
    } else if (userName.size() > kMaxLogonTextLength) {
      problem = kUserNameTooLong;
    } else if (password.size() < kMinPasswordLength) {
      problem = kPasswordTooShort;
    } else if (password.size() > kMaxLogonTextLength) {
      problem = kPasswordTooLong;
    }
    if (problem.empty()) break;
    ctx_.ui.messageBox(problem, "", MessageIcon::None, MessageButtons::Ok);
  }
  ctx_.logon.userName = std::move(userName);
  ctx_.logon.password = std::move(password);
  // Ends any current session, then signs in with the new details; false skips the dialog.
  signOut();
  return signIn(false);
}

}  // namespace tovrik::online
