#pragma once
// Button 12 blinks while the cartridge list holds changes not yet written: on every status tick
// the count goes up, and the button is lit while bit 1 of the count is set (two ticks lit, two
// dark). An unmodified list leaves the button dark and the count where it was, so the next
// change carries on from the same phase.

namespace tovrik::window {

class StatusBlink {
 public:
  static constexpr int kTickMs = 250;

  // One status tick; returns whether button 12 is lit.
  bool tick(bool modified) {
    lit_ = modified && (++count_ & kLitBit) != 0;
    return lit_;
  }
  // Button 12 as the last tick left it.
  bool lit() const { return lit_; }
  // The list was written: the button is dark until the next tick.
  void darken() { lit_ = false; }

  unsigned count() const { return count_; }

 private:
  static constexpr unsigned kLitBit = 0x2;

  unsigned count_ = 0;
  bool lit_ = false;
};

}  // namespace tovrik::window
