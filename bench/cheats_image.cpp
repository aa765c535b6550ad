// The cheat image on a database whose body is close to the 1 MiB limit: compressing the body,
// building the image, and reading it back (verify, unpack, parse).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "bench_timing.h"
#include "cheats/cheat_image.h"
#include "cheats/lz77_codec.h"
#include "cheats/classic_lzss.h"

namespace {

using tovrik::bench::secondsOf;
using tovrik::cheats::CheatImage;
using tovrik::cheats::CheatImageCheat;
using tovrik::cheats::CheatImageCode;
using tovrik::cheats::CheatImageGame;
using tovrik::cheats::CountWidth;
using tovrik::cheats::Lz77Codec;

// 1000 × 1024 = 1,024,000 bytes, 24,576 short of 1 MiB; largeDatabase adds games until its running
// estimate passes this, then drops the last one.
constexpr size_t kTargetBody = 1000 * 1024;

const std::array<const char*, 16> kCheatNames = {
    "Infinite lives", "Infinite health", "Max money",   "Have all items", "Invincibility",
    "Moon jump",      "Infinite ammo",   "All levels",  "Max stats",      "Infinite time",
    "Walk through walls", "Quick level up", "Max gold", "All weapons",    "Infinite magic",
    "Unlock all characters"};
const std::array<const char*, 12> kTitleWords = {"Advance", "Super", "Racing", "Quest", "Legend", "Dragon",
                                                 "Soccer", "Tactics", "Castle", "Star", "Kart", "Island"};

// Games of 5 to 40 cheats: a master code of three codes, then cheats of one to six codes in work
// RAM, as downloaded cheat lists look.
std::vector<CheatImageGame> largeDatabase() {
  // Fixed seed: mt19937's sequence is fixed by the standard, so every run builds the same
  // database.
  std::mt19937 random(2026);
  std::vector<CheatImageGame> games;
  // Running estimate of the body's size: each game adds 2 + name + 1 bytes, each cheat 2 + name +
  // 1 plus 6 bytes per code.
  size_t body = 4;
  while (body < kTargetBody) {
    CheatImageGame game;
    game.name = std::string(kTitleWords[random() % kTitleWords.size()]) + " " + kTitleWords[random() % kTitleWords.size()] +
                " " + std::to_string(games.size() + 1);
    body += 2 + game.name.size() + 1;
    CheatImageCheat master{"Master code", {}};
    // Three codes whose addresses carry 0x9 in the top four bits and random lower 28 bits.
    for (int k = 0; k < 3; ++k) master.codes.push_back({uint32_t(0x90000000u | (random() & 0x0FFFFFFF)), uint16_t(random())});
    game.cheats.push_back(master);
    // 5 + (0..35) gives 5 to 40 cheats in all, counting the master code, since the loop starts at
    // 1.
    const int cheats = 5 + int(random() % 36);
    for (int c = 1; c < cheats; ++c) {
      CheatImageCheat cheat{kCheatNames[random() % kCheatNames.size()], {}};
      const int codes = 1 + int(random() % 6);
      // An even address in the 0x02000000 or 0x03000000 region, up to 0xFFFE above it; the cheat's
      // codes then sit at consecutive halfwords from there, with values under 1000.
      const auto base = uint32_t((random() % 2 ? 0x02000000u : 0x03000000u) + (random() % 0x8000) * 2);
      for (int k = 0; k < codes; ++k) cheat.codes.push_back({base + uint32_t(k) * 2, uint16_t(random() % 1000)});
      body += 2 + cheat.name.size() + 1 + 6 * cheat.codes.size();
      game.cheats.push_back(std::move(cheat));
    }
    // The master code's share, counted after its copy went into game.cheats: 2 + 11 + 1 bytes plus
    // 18 for three 6-byte codes.
    body += 2 + master.name.size() + 1 + 18;
    games.push_back(std::move(game));
  }
  // The game just added carried the estimate past kTargetBody, so dropping it leaves the body
  // under the target; at least one game is always built because the estimate starts below it.
  games.pop_back();  // back under the target
  return games;
}

struct Fixture {
  std::vector<CheatImageGame> games = largeDatabase();
  std::vector<uint8_t> image;
  std::vector<uint8_t> body;
  // Builds the image with two-byte counts and unpacks it again, aborting if either fails, so every
  // benchmark works from the same body and image.
  Fixture() {
    if (!CheatImage::build(games, CountWidth::TwoBytes, image) || !CheatImage::unpack(image, body)) std::abort();
    std::fprintf(stderr, "database: %zu games, body %zu bytes, image %zu bytes\n", games.size(), body.size(),
                 image.size());
  }
};

// Built once, on first use, before the calling benchmark's timed loop, and shared by all
// benchmarks here.
const Fixture& fixture() {
  static const Fixture f;
  return f;
}

// The codec against the classic encoder, whose bytes it must give exactly. Both run in every
// iteration; the ratio is of their best runs, which other work on the machine disturbs least.
void compressAgainstClassic(benchmark::State& state, std::span<const uint8_t> body) {
  tovrik::cheats::testing::ClassicLzss classic;
  std::vector<uint8_t> payload, reference;
  // Start far above any real run so the first measurement replaces them.
  double best = 1e9, classicBest = 1e9;
  for (auto _ : state) {
    best = std::min(best, secondsOf([&] { Lz77Codec::compress(body, payload); }));
    benchmark::DoNotOptimize(payload.data());
    state.PauseTiming();
    // The classic encoder runs untimed, and its output is compared with the codec's in every
    // iteration.
    classicBest = std::min(classicBest, secondsOf([&] { reference = classic.compress(body); }));
    if (payload != reference) state.SkipWithError("the payload differs from the classic encoder's");
    state.ResumeTiming();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(body.size()));
  // From best times: 1,000,000 bytes in 0.02 s give 50 MB/s; speed_to_classic above 1 means the
  // codec is faster.
  state.counters["best_MBps"] = double(body.size()) / best / 1e6;
  state.counters["classic_MBps"] = double(body.size()) / classicBest / 1e6;
  state.counters["speed_to_classic"] = classicBest / best;
}

// Bodies of 100 KB to the whole ~1 MB.
void BM_Lz77Compress(benchmark::State& state) {
  const auto& f = fixture();
  // range(0) kB × 1000, capped at the body's size, taken from the body's start.
  compressAgainstClassic(state, std::span<const uint8_t>(f.body.data(), std::min(f.body.size(), size_t(state.range(0)) * 1000)));
}
BENCHMARK(BM_Lz77Compress)->ArgName("kB")->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// Stretches of the body between runs of zeros and of spaces up to 400 bytes long, where many
// inserts meet a full match.
void BM_Lz77CompressRuns(benchmark::State& state) {
  // Built once; alternates runs of 1 to 400 zeros or spaces with 1 to 200-byte pieces of the real
  // body, taken in order, until at least 300,000 bytes.
  static const std::vector<uint8_t> body = [] {
    const auto& f = fixture();
    std::mt19937 random(7);
    std::vector<uint8_t> bytes;
    size_t from = 0;
    while (bytes.size() < 300 * 1000) {
      bytes.insert(bytes.end(), 1 + random() % 400, random() % 2 ? uint8_t{0} : uint8_t{' '});
      // Capped at what remains so a piece never runs past the body's end; from then wraps to 0 by
      // the modulo.
      const size_t count = std::min<size_t>(1 + random() % 200, f.body.size() - from);
      bytes.insert(bytes.end(), f.body.begin() + std::ptrdiff_t(from), f.body.begin() + std::ptrdiff_t(from + count));
      from = (from + count) % f.body.size();
    }
    return bytes;
  }();
  compressAgainstClassic(state, body);
}
BENCHMARK(BM_Lz77CompressRuns)->Unit(benchmark::kMillisecond);

void BM_CheatImageBuild(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<uint8_t> image;
  for (auto _ : state) {
    // The result is not checked here; the fixture already built the same games once.
    CheatImage::build(f.games, CountWidth::TwoBytes, image);
    benchmark::DoNotOptimize(image.data());
  }
  // Counted in body bytes, as the read and decompress benchmarks are, so their throughputs
  // compare.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}
BENCHMARK(BM_CheatImageBuild)->Unit(benchmark::kMillisecond);

void BM_CheatImageRead(benchmark::State& state) {
  const auto& f = fixture();
  std::vector<uint8_t> body;
  for (auto _ : state) {
    // Reads as opening does: verify the whole image, unpack it, then parse the body with the
    // two-byte counts it was built with.
    if (!CheatImage::verify(f.image) || !CheatImage::unpack(f.image, body)) state.SkipWithError("unreadable");
    auto games = CheatImage::parse(body, CountWidth::TwoBytes);
    benchmark::DoNotOptimize(games.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}
BENCHMARK(BM_CheatImageRead)->Unit(benchmark::kMillisecond);

void BM_Lz77Decompress(benchmark::State& state) {
  const auto& f = fixture();
  // Skips the kHeaderBytes header so decompress sees only the codec's stream; body is sized to the
  // unpacked length beforehand.
  const std::span<const uint8_t> payload(f.image.begin() + CheatImage::kHeaderBytes, f.image.end());
  std::vector<uint8_t> body(f.body.size());
  for (auto _ : state) benchmark::DoNotOptimize(Lz77Codec::decompress(payload, body));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.body.size()));
}
BENCHMARK(BM_Lz77Decompress)->Unit(benchmark::kMillisecond);

}  // namespace
