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

// The sign-in failure's message for a return code: "... quoting < %04d >".
std::string loginErrorMessage(int32_t code);

}  // namespace tovrik::online
