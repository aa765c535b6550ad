#pragma once
// The link software of the virtual cartridge is written as straight-line exchanges ("read a long,
// read a long, send a word, send the bytes") that suspend whenever they wait for bytes from the
// PC. A DeviceTask is such an exchange: a lazily started coroutine that another exchange can
// co_await as a step of its own. Nothing runs on a thread: the host's reports resume it.

#include <coroutine>
#include <exception>
#include <utility>

namespace tovrik::sim {

class DeviceTask {
 public:
  struct promise_type {
    std::coroutine_handle<> continuation;

    DeviceTask get_return_object() { return DeviceTask(std::coroutine_handle<promise_type>::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> self) noexcept {
        auto next = self.promise().continuation;
        return next ? next : std::noop_coroutine();
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() {}
    void unhandled_exception() { std::terminate(); }
  };

  DeviceTask() = default;
  explicit DeviceTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}
  DeviceTask(DeviceTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  DeviceTask& operator=(DeviceTask&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  DeviceTask(const DeviceTask&) = delete;
  DeviceTask& operator=(const DeviceTask&) = delete;
  ~DeviceTask() {
    if (handle_) handle_.destroy();
  }

  // Runs a top-level exchange until it first waits.
  void start() {
    if (handle_ && !handle_.done()) handle_.resume();
  }
  bool done() const { return !handle_ || handle_.done(); }

  // co_await runs the exchange as a step of the awaiting one.
  bool await_ready() const noexcept { return !handle_ || handle_.done(); }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> caller) noexcept {
    handle_.promise().continuation = caller;
    return handle_;
  }
  void await_resume() const noexcept {}

 private:
  std::coroutine_handle<promise_type> handle_;
};

}  // namespace tovrik::sim
