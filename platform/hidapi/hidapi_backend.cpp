/*
 * Drives hidapi devices so that no call blocks on a write. Each opened device gets a writer thread
 * that shares a SharedDevice with it. writeOutputReport hands one report to that thread under the
 * shared mutex, and waitWrite polls in short slices until the started and finished counters meet.
 * Feature reports and the product string are read straight from the handle.
 */
#include "platform/hidapi/hidapi_backend.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace tovrik::platform {
namespace {

std::string narrowWide(const wchar_t* text) {
  std::string out;
  if (!text) return out;
  for (; *text; ++text) out += static_cast<char>(static_cast<unsigned>(*text) & 0xFF);
  return out;
}

// Whether the device node of a hidraw path is still there (an unplugged adapter's node goes).
bool nodeExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// What the writer thread and the device share; it outlives the device object when a write is
// stuck, and the last owner closes the handle.
struct SharedDevice {
  explicit SharedDevice(hid_device* h, std::string p) : handle(h), path(std::move(p)) {}
  ~SharedDevice() {
    if (handle) hid_close(handle);
  }
  hid_device* handle;
  std::string path;
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool hasReport = false;
  bool writing = false;
  bool lastWriteFailed = false;
  HidReport report{};
  // started counts the reports handed over and finished counts the writes that returned; the two
  // are equal exactly when no report is queued or in flight.
  uint64_t started = 0;
  uint64_t finished = 0;
};

void writerLoop(std::shared_ptr<SharedDevice> shared) {
  std::unique_lock lock(shared->mutex);
  for (;;) {
    shared->changed.wait(lock, [&] { return shared->stop || shared->hasReport; });
    if (shared->stop) return;
    // The report is copied out so that hid_write runs with the mutex released, which leaves
    // writeOutputReport and waitWrite able to lock it while the write blocks.
    HidReport report = shared->report;
    shared->hasReport = false;
    shared->writing = true;
    lock.unlock();
    const int written = hid_write(shared->handle, report.data(), report.size());
    lock.lock();
    shared->writing = false;
    shared->lastWriteFailed = written < 0;
    ++shared->finished;
    shared->changed.notify_all();
  }
}

class HidapiDevice final : public HidDevice {
 public:
  HidapiDevice(hid_device* handle, const std::string& path)
      : shared_(std::make_shared<SharedDevice>(handle, path)), writer_(writerLoop, shared_) {}

  ~HidapiDevice() override {
    {
      std::lock_guard lock(shared_->mutex);
      shared_->stop = true;
      shared_->changed.notify_all();
    }
    // A writer stuck in hid_write keeps the shared device alive and closes it when it returns.
    if (stuck()) {
      // Once detached, the thread finishes the write, sees stop, returns and drops its reference
      // to SharedDevice, whose destructor then closes the handle.
      writer_.detach();
    } else {
      writer_.join();
    }
  }

  HidResult writeOutputReport(std::span<const uint8_t, kHidReportSize> report) override {
    if (!nodeExists(shared_->path)) return HidResult::Gone;
    std::lock_guard lock(shared_->mutex);
    // A second report is refused while one is queued or in flight, so each write must stop being
    // Pending before the next one is handed over.
    if (shared_->writing || shared_->hasReport) return HidResult::Error;  // the last write never finished
    std::copy(report.begin(), report.end(), shared_->report.begin());
    shared_->hasReport = true;
    ++shared_->started;
    shared_->changed.notify_all();
    return HidResult::Ok;
  }

  HidResult waitWrite(uint32_t waitMs) override {
    std::unique_lock lock(shared_->mutex);
    // Each call waits at most 50 ms, whatever waitMs says: with waitMs 1000 it returns Pending
    // after 50 ms, and the caller calls again.
    const bool done = shared_->changed.wait_for(lock, std::chrono::milliseconds(std::min<uint32_t>(waitMs, 50)),
                                                [&] { return shared_->finished == shared_->started; });
    if (!done) return HidResult::Pending;
    // A failed write whose node has vanished is reported as Gone, so an unplugged adapter is told
    // apart from a device error.
    if (shared_->lastWriteFailed) return nodeExists(shared_->path) ? HidResult::Error : HidResult::Gone;
    return HidResult::Ok;
  }

  HidResult readFeatureReport(std::span<uint8_t, kHidReportSize> report) override {
    std::fill(report.begin(), report.end(), 0);
    // Byte 0 is the report number hidapi reads into; zero asks for the unnumbered feature report.
    report[0] = 0;
    const int read = hid_get_feature_report(shared_->handle, report.data(), report.size());
    if (read < 0) return nodeExists(shared_->path) ? HidResult::Error : HidResult::Gone;
    return HidResult::Ok;
  }

  std::string productString() override {
    wchar_t buffer[100] = {};  // 200 bytes of UTF-16 on the wire
    if (hid_get_product_string(shared_->handle, buffer, 100) != 0) return {};
    return narrowWide(buffer);
  }

 private:
  bool stuck() {
    std::lock_guard lock(shared_->mutex);
    return shared_->writing;
  }

  std::shared_ptr<SharedDevice> shared_;
  std::thread writer_;
};

}  // namespace

HidapiBackend::HidapiBackend() : initialised_(hid_init() == 0) {}

HidapiBackend::~HidapiBackend() = default;  // hid_exit is left to the process end: devices may outlive us

bool HidapiBackend::enumerate(std::vector<HidInterfaceInfo>& interfaces) {
  interfaces.clear();
  if (!initialised_) return false;
  // Vendor and product 0 match every device, so every HID interface is listed.
  hid_device_info* list = hid_enumerate(0, 0);
  for (hid_device_info* d = list; d; d = d->next) {
    HidInterfaceInfo info;
    info.path = d->path ? d->path : "";
    info.vendorId = d->vendor_id;
    info.productId = d->product_id;
    info.releaseNumber = d->release_number;
    info.usagePage = d->usage_page;
    info.usage = d->usage;
    info.product = narrowWide(d->product_string);
    interfaces.push_back(std::move(info));
  }
  hid_free_enumeration(list);
  return true;
}

std::unique_ptr<HidDevice> HidapiBackend::open(const std::string& path, HidOpenError& error) {
  error = HidOpenError::None;
  if (!initialised_) {
    error = HidOpenError::Other;
    return nullptr;
  }
  hid_device* handle = hid_open_path(path.c_str());
  if (!handle) {
    // hidapi does not say why; the device node does.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    // errno is saved before close, which could change it.
    const int reason = errno;
    if (fd >= 0) ::close(fd);
    // Only an open refused with EACCES or EPERM counts as a permission problem; a node that opens,
    // or that fails for another reason such as ENOENT, gives Other.
    error = fd < 0 && (reason == EACCES || reason == EPERM) ? HidOpenError::PermissionDenied : HidOpenError::Other;
    return nullptr;
  }
  return std::make_unique<HidapiDevice>(handle, path);
}

}  // namespace tovrik::platform
