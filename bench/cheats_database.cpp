// The cheat list operations the user waits for: redrawing a large list, finding where a game
// belongs, and loading a database image whose body is close to the 1 MiB limit.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cheats/cheat_database.h"
#include "cheats/cheat_image.h"
#include "fakes/fake_ui.h"
#include "fakes/recording_list_view.h"

namespace {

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

void BM_LoadNearlyFullDatabase(benchmark::State& state) {
  size_t bodyBytes = 0;
  const std::vector<uint8_t> image = nearlyFullImage(bodyBytes);
  if (image.empty()) {
    state.SkipWithError("the image could not be built");
    return;
  }
  tovrik::testing::FakeUi ui;
  CheatDatabase db(ui);
  for (auto _ : state) {
    if (!CheatImage::verify(image)) state.SkipWithError("the image does not verify");
    std::vector<uint8_t> body;
    CheatImage::unpack(image, body);
    db.loadRecords(CheatImage::parse(body, CountWidth::TwoBytes), true);
    benchmark::DoNotOptimize(db.Count());
  }
  state.counters["body_bytes"] = static_cast<double>(bodyBytes);
  state.counters["image_bytes"] = static_cast<double>(image.size());
  state.counters["rows"] = static_cast<double>(db.Count());
}
BENCHMARK(BM_LoadNearlyFullDatabase)->Unit(benchmark::kMillisecond);

}  // namespace
