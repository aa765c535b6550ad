#pragma once
// The message types of the online protocol: the number in each message's typeid attribute, the
// same for a request and its reply. The component sends them and the server dispatches on them.

namespace tovrik::vestrel {

enum class MessageType : int {
  Status = 1,  // a reply only: a return code and its description
  SignIn = 2,
  SignOut = 4,
  Search = 10,
  Request = 11,  // a download: cheats, a save or the firmware
  Submit = 13,
};

constexpr int typeId(MessageType type) { return static_cast<int>(type); }

}  // namespace tovrik::vestrel
