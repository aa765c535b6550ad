#pragma once
// Signing in to the online component: the two documents it is handed and the two calls that
// start a session (Initialize, then SigninUser). The online panel and the command line sign in
// with these, so that both send the same documents.

#include <cstdint>
#include <string>
#include <string_view>

#include "component/ilink.h"
#include "platform/com/unknown.h"

namespace tovrik::online {

// The provider document of Initialize.
inline constexpr char16_t kInitialisationDocument[] =
    u"<?xml version=\"1.0\"?><init><provider id=\"6\">Kelvane</provider></init>";

// The sign-in document: each 8-bit character becomes the UTF-16 unit of the same value, and the
// markup characters are written as references.
std::u16string signinDocument(std::string_view userName, std::string_view password);

// What one call of the component answered.
struct ComponentAnswer {
  com::Status status = com::kFail;
  int32_t code = 0;
  std::u16string comment;

  bool succeeded() const { return status == com::kOk; }
};

// Initialize with the initialisation document. False, with nothing called, when no DOM
// document can be made.
bool initializeComponent(vestrel::ILink& link, ComponentAnswer& answer);
// SigninUser with the sign-in document of `userName` and `password`.
ComponentAnswer signInComponent(vestrel::ILink& link, std::string_view userName, std::string_view password,
                                const std::u16string& serverUrl);

// The return codes of a sign-in that say more than "failed": the server's status for an unknown
// user or a wrong password, and the component's for a server that could not be reached.
inline constexpr int32_t kServerBadLogin = 3;
inline constexpr int32_t kComponentSendFailed = -2;

// The sign-in failure's message for a return code: "... quoting < %04d >", then a blank line and
// what went wrong in plain words (`loginErrorReason`).
std::string loginErrorMessage(int32_t code);
std::string_view loginErrorReason(int32_t code);

}  // namespace tovrik::online
