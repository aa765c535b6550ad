#pragma once
// The handshake that frames every command:
//   PC  -> cart  0xEE  ATTN     call for attention
//   cart -> PC   0x9A  ACK1
//   PC  -> cart  0x03  CONFIRM
//   cart -> PC   0x21  ACK2
//   PC  -> cart  id    the command
//   cart -> PC   0x69  accepted (its arguments follow) / 0x04 refused / anything else: confused
// Up to three attempts; an attempt that broke down before the reply byte arrived is retried,
// one that got a reply other than 0x69 is not.

#include <cstdint>
#include <string>

namespace tovrik::link {

class Diagnostics;
class UsbHidPort;

inline constexpr uint8_t kAttn = 0xEE;
inline constexpr uint8_t kAck1 = 0x9A;
inline constexpr uint8_t kConfirm = 0x03;
inline constexpr uint8_t kAck2 = 0x21;
inline constexpr uint8_t kReplyAccepted = 0x69;
inline constexpr uint8_t kReplyRefused = 0x04;
inline constexpr int kSendCommandAttempts = 3;

class LinkProtocol {
 public:
  LinkProtocol(UsbHidPort& port, Diagnostics& diagnostics) : port_(port), diagnostics_(diagnostics) {}

  bool SendCommand(uint8_t command_id);
  // The handshake and the command sent without waiting for a reply, whose bytes are then thrown
  // away: for a command that must reach a cartridge whose replies no longer arrive (the
  // screen's release at the end of a run). Whether it was taken is not known.
  bool SendCommandUnanswered(uint8_t command_id);

  // Kept for diagnostics only.
  const std::string& last_failure() const { return lastFailure_; }

 private:
  bool send_command_once(uint8_t command_id);
  bool fail(const char* text);

  UsbHidPort& port_;
  Diagnostics& diagnostics_;
  bool lineFault_ = false;
  std::string lastFailure_;
};

}  // namespace tovrik::link
