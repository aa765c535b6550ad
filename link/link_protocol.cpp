/*
 * Runs the handshake that frames each command over the port, retrying when the line breaks down
 * before the cartridge's reply byte arrives. lineFault_ is set at the start of each attempt and
 * cleared once that reply byte has been read, which is how SendCommand tells a retryable breakdown
 * from a definite answer.
 */
#include "link/link_protocol.h"

#include "link/diagnostics.h"
#include "link/usb_hid_port.h"

namespace tovrik::link {

bool LinkProtocol::fail(const char* text) {
  // Every failure resets the port so the next attempt starts with an empty receive queue; a null
  // text keeps the previous failure text.
  port_.reset();
  if (text) lastFailure_ = text;
  return false;
}

bool LinkProtocol::send_command_once(uint8_t command_id) {
  lineFault_ = true;
  uint32_t byte = 0;
  if (!port_.send_byte(kAttn)) return fail("Cannot send ATTN");
  if (!port_.get_byte(byte)) return fail("Comm failed on ACK1");
  if (byte != kAck1) return fail(nullptr);
  if (!port_.send_byte(kConfirm)) return fail("Comm fail on tx'ing CONFIRM");
  if (!port_.get_byte(byte)) return fail("Comm failed on ACK2\n");
  if (byte != kAck2) return fail(nullptr);
  if (!port_.send_byte(command_id)) return fail("Comm fail on tx'ing command\n");
  if (!port_.get_byte(byte)) return fail("Comm failed on PC_CMD_xxx\n");
  lineFault_ = false;
  if (byte == kReplyAccepted) return true;
  if (byte == kReplyRefused) {
    lastFailure_ = "Protocol error";
    return false;
  }
  port_.reset();
  diagnostics_.write("SendCommand(): Device seems confused !\n");
  lastFailure_ = "Protocol error";
  return false;
}

bool LinkProtocol::SendCommandUnanswered(uint8_t command_id) {
  const bool sent = port_.send_byte(kAttn) && port_.send_byte(kConfirm) && port_.send_byte(command_id);
  port_.reset();
  return sent;
}

bool LinkProtocol::SendCommand(uint8_t command_id) {
  for (int attempt = 0; attempt < kSendCommandAttempts; ++attempt) {
    if (send_command_once(command_id)) return true;
    if (!lineFault_) return false;
  }
  return false;
}

}  // namespace tovrik::link
