#pragma once
// One progress model behind both ways the logic reports progress: the cartridge's progress
// display (opened with a title, fed by the link's byte counts) and the online panel's progress
// window (opened with a title, then a status text and a range). The dialog only draws what the
// model tells it and runs the pending events at every step, so the window keeps repainting and
// commands that arrive meanwhile meet the busy flag.
//
// Nesting: a download into the console opens the cartridge's display inside the online panel's
// window. An inner open is a further step of the same dialog (the total bar moves on and the
// status shows the inner title); only the outermost close hides it. A fresh operation starts
// its transfer bar at 0. While bytes move the status line also shows the speed and the time
// left.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "cartridge/progress_display.h"
#include "online/rollout_host.h"

namespace tovrik::platform {
class Clock;
}

namespace tovrik::window {

// What the progress dialog draws.
class ProgressSurface {
 public:
  virtual ~ProgressSurface() = default;
  virtual void showDialog(std::string_view caption) = 0;
  virtual void hideDialog() = 0;
  virtual void setStatus(std::string_view text) = 0;
  virtual void setTotalBar(uint32_t range, uint32_t position) = 0;
  virtual void setTransferBar(uint32_t range, uint32_t position) = 0;
  // Runs the events that are waiting, without blocking.
  virtual void pumpEvents() = 0;
};

// The link reports transfers in units of 16 bytes.
inline constexpr uint32_t kTransferUnitBytes = 16;
// Speed and time left are shown once this much time has passed, so the first figures mean something.
inline constexpr uint64_t kRateShownAfterMs = 250;

// "12 KB of 128 KB, 57 KB/s, 2 s left"; the speed and time only when `elapsedMs` is enough.
std::string transferStatusLine(uint64_t doneBytes, uint64_t totalBytes, uint64_t elapsedMs);

class ProgressModel {
 public:
  ProgressModel(ProgressSurface& surface, platform::Clock& clock);

  cartridge::ProgressDisplay& cartridgeDisplay() { return cartridge_; }
  online::ProgressWindow& onlineWindow() { return online_; }

  // The dialog's state, for the tests and the shell.
  bool shown() const { return depth_ > 0; }
  int depth() const { return depth_; }
  const std::string& status() const { return status_; }

 private:
  class CartridgeSide final : public cartridge::ProgressDisplay {
   public:
    explicit CartridgeSide(ProgressModel& model) : model_(model) {}
    void open(std::string_view title) override { model_.open(title); }
    void close() override { model_.close(); }
    void show_transfer(uint32_t rangeMax, uint32_t position) override { model_.showTransfer(rangeMax, position); }

   private:
    ProgressModel& model_;
  };
  class OnlineSide final : public online::ProgressWindow {
   public:
    explicit OnlineSide(ProgressModel& model) : model_(model) {}
    void open(std::string_view title) override { model_.open(title); }
    void setText(std::string_view text) override { model_.setStatus(text); }
    void setRange(uint32_t total) override { model_.setTransfer(total, 0); }
    void setPosition(uint32_t position) override { model_.setTransfer(model_.transferRange_, position); }
    void close() override { model_.close(); }

   private:
    ProgressModel& model_;
  };

  void open(std::string_view title);
  void close();
  void setStatus(std::string_view text);
  void showTransfer(uint32_t rangeMax, uint32_t position);
  void setTransfer(uint32_t range, uint32_t position);
  void startStep();

  ProgressSurface& surface_;
  platform::Clock& clock_;
  CartridgeSide cartridge_{*this};
  OnlineSide online_{*this};
  int depth_ = 0;
  std::string title_;
  std::string status_;
  uint32_t totalPosition_ = 0;
  uint32_t transferRange_ = 0;
  uint32_t transferPosition_ = 0;
  bool freshStep_ = false;
  uint64_t stepStartMs_ = 0;
};

}  // namespace tovrik::window
