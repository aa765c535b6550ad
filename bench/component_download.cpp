// The online component's peak memory while it downloads a 24 MiB save, a reply of 32 MiB of
// base64 text, from a scripted server on 127.0.0.1. Every operator new and delete of the
// benchmark's thread is counted (the component's strings, buffers and vectors are all made with
// them, and libcurl calls the component back on the thread that runs the exchange; the server's
// own thread is left out), and the peak above what was in use before the download is reported
// per byte of the reply.

#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "component/base64.h"
#include "component/link.h"
#include "platform/com/utf16.h"
#include "platform/com/xml_document.h"
#include "bench/signed_in_link.h"
#include "tests/component/scripted_http_peer.h"

namespace {

std::atomic<int64_t> inUse{0};
std::atomic<int64_t> peak{0};
thread_local bool measured = false;

void* counted(void* p) {
  if (p && measured) {
    const int64_t now = inUse += static_cast<int64_t>(malloc_usable_size(p));
    for (int64_t seen = peak.load(); now > seen && !peak.compare_exchange_weak(seen, now);) {
    }
  }
  return p;
}

void released(void* p) {
  if (p && measured) inUse -= static_cast<int64_t>(malloc_usable_size(p));
  std::free(p);
}

void* allocate(std::size_t size) {
  if (void* p = counted(std::malloc(size ? size : 1))) return p;
  throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  const auto alignment = static_cast<std::size_t>(align);
  if (void* p = counted(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment))) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return counted(std::malloc(size ? size : 1)); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return counted(std::malloc(size ? size : 1)); }
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void operator delete(void* p) noexcept { released(p); }
void operator delete[](void* p) noexcept { released(p); }
void operator delete(void* p, std::size_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t) noexcept { released(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { released(p); }
void operator delete(void* p, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::align_val_t) noexcept { released(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { released(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { released(p); }

namespace {

using namespace tovrik;

constexpr size_t kSaveBytes = 24u << 20;

void BM_DownloadOf24MiBSave_PeakMemory(benchmark::State& state) {
  measured = true;
  tovrik::testing::ScriptedHttpPeer peer;
  vestrel::Link* link = bench::signedInLink(peer, state);
  int32_t code = 0;
  com::BStringHolder comment;

  std::string body;
  {
    std::string save(kSaveBytes, '\0');
    for (size_t i = 0; i < save.size(); ++i) save[i] = static_cast<char>((i * 2654435761u) >> 13);
    const std::string text =
        vestrel::Base64Encode(reinterpret_cast<const uint8_t*>(save.data()), save.size(), vestrel::kBase64NoLineBreaks);
    body = "<msg typeid=\"12\"><binary>" + text + "</binary></msg>";
  }
  int64_t most = 0;
  for (auto _ : state) {
    state.PauseTiming();
    peer.reply(body);
    const int64_t before = inUse.load();
    peak = before;
    state.ResumeTiming();
    uint8_t* binary = nullptr;
    int32_t length = 0;
    link->GetSave(nullptr, 1, &code, comment.put(), &binary, &length);
    if (code != 0 || static_cast<size_t>(length) != kSaveBytes) state.SkipWithError("download failed");
    most = std::max(most, peak.load() - before);
  }
  state.counters["reply_MiB"] = static_cast<double>(body.size()) / (1 << 20);
  state.counters["peak_MiB"] = static_cast<double>(most) / (1 << 20);
  state.counters["peak_per_reply_byte"] = static_cast<double>(most) / static_cast<double>(body.size());
  link->Release();
  measured = false;
}

}  // namespace

BENCHMARK(BM_DownloadOf24MiBSave_PeakMemory)->Iterations(3)->Unit(benchmark::kMillisecond);
