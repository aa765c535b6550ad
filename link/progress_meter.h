#pragma once
// Counts the bytes of long transfers and hands the count to the progress display in steps of
// 256 bytes, with a console line of 58 shade cells on the side.

#include <cstdint>
#include <iosfwd>

namespace tovrik::link {

// The progress display a long operation shows (set and cleared around each operation).
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  virtual void show_transfer(uint32_t range_max, uint32_t position) = 0;
};

// How the console line draws its cells: UTF-8 for a UTF-8 terminal (U+2593 dark, U+2591 light
// shade), or the single code-page-437 bytes 0xB2 and 0xB0.
enum class ShadeEncoding { Utf8, CodePage437 };

inline constexpr uint32_t kProgressStep = 256;
inline constexpr uint32_t kProgressCells = 58;

class ProgressMeter {
 public:
  // The console line goes to `console`; none when it is null.
  explicit ProgressMeter(std::ostream* console = nullptr, ShadeEncoding shades = ShadeEncoding::Utf8)
      : console_(console), shades_(shades) {}

  void progress_start(uint32_t total);
  void progress_tick();
  void progress_end();
  // A failed chunk of a block read gives back one step before it is tried again.
  void move_back(uint32_t bytes);

  void set_progress_sink(ProgressSink* sink) { sink_ = sink; }
  ProgressSink* progress_sink() const { return sink_; }

  bool active() const { return active_; }
  uint32_t total() const { return total_; }
  uint32_t done() const { return done_; }

 private:
  void redraw();

  std::ostream* console_;
  ShadeEncoding shades_;
  ProgressSink* sink_ = nullptr;
  bool active_ = false;
  uint32_t total_ = 0;
  uint32_t done_ = 0;
  uint32_t countdown_ = 0;
};

}  // namespace tovrik::link
