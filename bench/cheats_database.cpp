// The cheat list operations the user waits for: redrawing a large list, finding where a game
// belongs, copying a whole web list into the PC list, and loading a database image whose body is
// close to the 1 MiB limit.

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "cheats/cheat_database.h"
#include "bench_timing.h"
#include "cheats/cheat_image.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"

namespace {

using tovrik::bench::secondsOf;

using namespace tovrik::cheats;

// A fixed pseudo-random sequence, so every run measures the same data.
uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state;
}

std::string gameName(int i) {
  char name[32];
  std::snprintf(name, sizeof name, "Game %05d Advance", i);
  return name;
}

std::vector<CheatImageGame> makeGames(int games, int cheats, int codes) {
  uint32_t state = 12345;
  std::vector<CheatImageGame> out;
  out.reserve(static_cast<size_t>(games));
  for (int g = 0; g < games; ++g) {
    CheatImageGame game{gameName(g), {}};
    for (int c = 0; c < cheats; ++c) {
      CheatImageCheat cheat{"Cheat number " + std::to_string(c), {}};
      for (int k = 0; k < codes; ++k) {
        cheat.codes.push_back({0x02000000u | (nextRandom(state) & 0x3FFFF), static_cast<uint16_t>(nextRandom(state))});
      }
      game.cheats.push_back(std::move(cheat));
    }
    out.push_back(std::move(game));
  }
  return out;
}

struct BigList {
  tovrik::testing::FakeUi ui;
  CheatDatabase db{ui};
  tovrik::testing::RecordingListView view;
  explicit BigList(bool expanded) {
    db.loadRecords(makeGames(3000, 20, 3), true);
    if (expanded) {
      for (uint32_t i = 0; i < db.Count(); ++i) {
        if (db.At(i).is(KindGame | KindCheat)) db.At(i).flags |= Expanded;
      }
    }
  }
};

void BM_RefreshList(benchmark::State& state) {
  BigList list(state.range(0) != 0);
  for (auto _ : state) {
    list.db.refreshList(list.view);
    benchmark::DoNotOptimize(list.view.rows.data());
  }
  state.counters["rows"] = static_cast<double>(list.db.Count());
  state.counters["shown"] = static_cast<double>(list.view.count());
}
BENCHMARK(BM_RefreshList)->ArgName("expanded")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FindGamePosition(benchmark::State& state) {
  BigList list(false);
  // A name that belongs in the middle, and one past the last game (the whole list is walked).
  const std::string name = state.range(0) == 0 ? gameName(1500) + "b" : "Zz last";
  for (auto _ : state) benchmark::DoNotOptimize(list.db.findGamePosition(name, false));
}
BENCHMARK(BM_FindGamePosition)->ArgName("end")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Every game of a web list (no placeholders, 101 rows a game; 1,375 games are a full list of
// about 140,000 rows) selected and copied into an empty PC list. The reference is loading the
// same games into the PC list straight from their records: a copy should cost about as much.
void BM_CopyWholeWebList(benchmark::State& state) {
  const std::vector<CheatImageGame> games = makeGames(static_cast<int>(state.range(0)), 20, 4);
  tovrik::testing::FakeUi ui;
  CheatDatabase web(ui);
  tovrik::testing::RecordingListView webView;
  web.loadRecords(games, false);
  web.refreshList(webView);
  for (uint32_t i = 0; i < web.Count(); ++i) {
    if (web.At(i).is(KindGame)) webView.setSelected(static_cast<int>(web.At(i).listPosition()), true);
  }
  CheatDatabase pc(ui);
  tovrik::testing::RecordingListView pcView;
  const auto emptyPcList = [&] {
    pc.loadRecords({}, true);
    pc.refreshList(pcView);
  };

  // The reference runs in the same loop, from the same empty list, so that both find the
  // allocator in the same state.
  double loadSeconds = 0;
  double copySeconds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    emptyPcList();
    loadSeconds += secondsOf([&] { pc.loadRecords(games, true); });
    emptyPcList();
    state.ResumeTiming();
    copySeconds += secondsOf([&] { CheatDatabase::copySelection(true, web, webView, pc, pcView, {.addPlaceholders = true}); });
    benchmark::DoNotOptimize(pc.Count());
  }
  state.counters["rows"] = static_cast<double>(pc.Count());
  state.counters["load_ms"] = loadSeconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["copy_to_load"] = copySeconds / loadSeconds;
}
BENCHMARK(BM_CopyWholeWebList)->ArgName("games")->Arg(125)->Arg(250)->Arg(500)->Arg(1000)->Arg(1375)->Unit(
    benchmark::kMillisecond);

// Games of 20 cheats of 8 codes until the body is just under 1 MiB.
std::vector<uint8_t> nearlyFullImage(size_t& bodyBytes) {
  const size_t perGame = 2 + gameName(0).size() + 1 + 20 * (2 + 16 + 1 + 8 * 6);
  const int games = static_cast<int>((CheatImage::kBufferLimit - 4) / perGame);
  std::vector<uint8_t> image;
  if (!CheatImage::build(makeGames(games, 20, 8), CountWidth::TwoBytes, image)) return {};
  std::vector<uint8_t> body;
  CheatImage::unpack(image, body);
  bodyBytes = body.size();
  return image;
}

// The classic LZSS decoder's loop (a 4096-byte ring buffer of spaces, one flag byte per eight
// items, every byte put to the output and to the ring) over this codec's token stream: the
// reference for loading, which does that much work and then some.
size_t classicDecode(std::span<const uint8_t> payload, std::vector<uint8_t>& out) {
  constexpr unsigned kRing = 4096, kThreshold = 2;
  std::array<uint8_t, kRing> ring;
  ring.fill(' ');
  unsigned r = kRing - 18;
  const size_t size = payload[1] | payload[2] << 8 | payload[3] << 16;
  out.clear();
  out.reserve(size);
  size_t in = 4;
  unsigned flags = 0;
  int left = 0;
  while (out.size() < size) {
    if (left == 0) {
      if (in >= payload.size()) break;
      flags = payload[in++];
      left = 8;
    }
    --left;
    const bool reference = (flags & 0x80) != 0;
    flags <<= 1;
    if (!reference) {
      if (in >= payload.size()) break;
      const uint8_t c = payload[in++];
      out.push_back(c);
      ring[r++] = c;
      r &= kRing - 1;
      continue;
    }
    if (in + 2 > payload.size()) break;
    const unsigned i = payload[in++];
    const unsigned j = payload[in++];
    const unsigned position = r - (((i & 0x0F) << 8 | j) + 1);
    const unsigned length = (i >> 4) + kThreshold + 1;
    for (unsigned k = 0; k < length && out.size() < size; ++k) {
      const uint8_t c = ring[(position + k) & (kRing - 1)];
      out.push_back(c);
      ring[r++] = c;
      r &= kRing - 1;
    }
  }
  return out.size();
}

// What opening the PC database does with its image: verify, unpack and the rows of the list,
// into an empty list (at start-up) or over the same list loaded before (opening it again).
void BM_LoadNearlyFullDatabase(benchmark::State& state) {
  const bool intoEmpty = state.range(0) == 0;
  size_t bodyBytes = 0;
  const std::vector<uint8_t> image = nearlyFullImage(bodyBytes);
  if (image.empty()) {
    state.SkipWithError("the image could not be built");
    return;
  }
  const std::span<const uint8_t> payload(image.begin() + CheatImage::kHeaderBytes, image.end());
  tovrik::testing::FakeUi ui;
  CheatDatabase db(ui);
  double verifySeconds = 0, unpackSeconds = 0, rowsSeconds = 0, classicSeconds = 0;
  std::vector<uint8_t> classic;
  for (auto _ : state) {
    if (intoEmpty) {
      state.PauseTiming();
      db.loadRecords({}, false);
      state.ResumeTiming();
    }
    bool read = false;
    verifySeconds += secondsOf([&] { read = CheatImage::verify(image); });
    std::vector<uint8_t> body;
    unpackSeconds += secondsOf([&] { read = CheatImage::unpack(image, body) && read; });
    rowsSeconds += secondsOf([&] { read = db.loadBody(body, CountWidth::TwoBytes, true) && read; });
    if (!read) state.SkipWithError("the image does not read");
    benchmark::DoNotOptimize(db.Count());
    state.PauseTiming();
    classicSeconds += secondsOf([&] { classicDecode(payload, classic); });
    state.ResumeTiming();
  }
  const auto perRun = [&](double seconds) { return seconds * 1e3 / static_cast<double>(state.iterations()); };
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  state.counters["image_bytes"] = static_cast<double>(image.size());
  state.counters["rows"] = static_cast<double>(db.Count());
  state.counters["verify_ms"] = perRun(verifySeconds);
  state.counters["unpack_ms"] = perRun(unpackSeconds);
  state.counters["rows_ms"] = perRun(rowsSeconds);
  state.counters["classic_ms"] = perRun(classicSeconds);
  state.counters["load_to_classic"] = (verifySeconds + unpackSeconds + rowsSeconds) / classicSeconds;
}
BENCHMARK(BM_LoadNearlyFullDatabase)->ArgName("again")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
