#pragma once
// The program's TransferProgress over the progress dialog: the download's length becomes the
// bar's range and each chunk received moves it (letting the dialog repaint).

#include <cstdint>

#include "component/ilink.h"
#include "online/rollout_host.h"

namespace tovrik::online {

class DialogProgress final : public vestrel::TransferProgress {
 public:
  explicit DialogProgress(ProgressWindow& window) : window_(window) {}
  void Begin(int32_t total) override { window_.setRange(total > 0 ? static_cast<uint32_t>(total) : 0); }
  void Advance(int32_t received) override { window_.setPosition(received > 0 ? static_cast<uint32_t>(received) : 0); }
  void Finish() override {}

 private:
  ProgressWindow& window_;
};

}  // namespace tovrik::online
