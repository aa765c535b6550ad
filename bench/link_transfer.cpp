// 128 KiB block transfers through the real port, handshake and command set against the virtual
// cartridge. With the plain model (every report costs the minimum 1 ms of simulated time, which
// the manual clock passes at once) the wall time is the host's own overhead; with the 1 ms
// per-report model the reported time is the simulated transfer time over the cable.

#include <benchmark/benchmark.h>

#include <vector>

#include "fakes/fake_ui.h"
#include "link/cartridge_link.h"
#include "platform/virtual/manual_clock.h"
#include "sim/virtual_cartridge.h"
#include "sim/virtual_hid_backend.h"

namespace {

using namespace tovrik;

constexpr uint32_t kBlockBytes = 128 * 1024;

struct Bench {
  explicit Bench(sim::TimingModel timing) : cartridge(clock, sim::CartridgeState::makeDefault(), timing), hid(cartridge),
                                            link(hid, clock, ui, {}) {
    link.port.open();
    data.resize(kBlockBytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  }
  platform::ManualClock clock;
  sim::VirtualCartridge cartridge;
  sim::VirtualHidBackend hid;
  testing::FakeUi ui;
  link::CartridgeLink link;
  std::vector<uint8_t> data;
};

template <bool kRead>
void transfer(benchmark::State& state, bool simulatedTime) {
  Bench bench(sim::TimingModel{1, 1});
  std::vector<uint8_t> buffer;
  uint64_t reports = 0;
  for (auto _ : state) {
    const uint32_t start = bench.clock.tickMs();
    const uint64_t before = bench.cartridge.outputReportCount() + bench.cartridge.featureReportCount();
    const bool ok = kRead ? bench.link.gba.GBA_GetBlock(buffer, 0x08000000, kBlockBytes)
                          : bench.link.gba.GBA_SendBlock(bench.data, 0x02000000);
    if (!ok) state.SkipWithError("transfer failed");
    reports = bench.cartridge.outputReportCount() + bench.cartridge.featureReportCount() - before;
    if (simulatedTime) state.SetIterationTime((bench.clock.tickMs() - start) / 1000.0);
    benchmark::DoNotOptimize(buffer.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kBlockBytes);
  state.counters["reports"] = static_cast<double>(reports);
}

void BM_GetBlock128K_HostOverhead(benchmark::State& state) { transfer<true>(state, false); }
void BM_SendBlock128K_HostOverhead(benchmark::State& state) { transfer<false>(state, false); }
void BM_GetBlock128K_1msPerReport(benchmark::State& state) { transfer<true>(state, true); }
void BM_SendBlock128K_1msPerReport(benchmark::State& state) { transfer<false>(state, true); }

BENCHMARK(BM_GetBlock128K_HostOverhead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SendBlock128K_HostOverhead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GetBlock128K_1msPerReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SendBlock128K_1msPerReport)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
