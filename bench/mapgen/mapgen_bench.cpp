// Map generation per level, single-threaded, as the game runs it at a first click.
// For each level: the 50th and 95th percentile of the time one generateMap takes, the share of
// maps that passed the no-guess check without the untested fallback, and the mean attempts,
// games played (runs) and repairs. Clicks: "middle" is (7, 15); "random" draws the click from
// a fixed seed. Every run uses fixed seeds, so the figures compare across builds.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/game/constants.h"
#include "core/game/map_generator.h"

using namespace zelvar;

namespace {

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

void generate(benchmark::State& state) {
    const int level = static_cast<int>(state.range(0));
    const bool randomClick = state.range(1) != 0;
    MapGenerator generator(Random(0x5eed0000u + static_cast<unsigned>(level + 1000)));
    Random clicks(0xc11c0000u + static_cast<unsigned>(level + 1000));
    std::vector<double> millis;
    double passed = 0, attempts = 0, runs = 0, repairs = 0;
    for (auto _ : state) {
        int x = 7, y = 15;
        if (randomClick) {
            x = static_cast<int>(uniformBelow(clicks, kBoardWidth));
            y = static_cast<int>(uniformBelow(clicks, kBoardHeight));
        }
        const auto start = std::chrono::steady_clock::now();
        MapData map = generator.generateMap(QStringLiteral("bench"), level, x, y);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        benchmark::DoNotOptimize(map);
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        millis.push_back(std::chrono::duration<double, std::milli>(elapsed).count());
        const auto& r = generator.lastReport();
        passed += r.untested ? 0 : 1;
        attempts += r.attempts;
        runs += r.runs;
        repairs += r.repairs;
    }
    const double n = static_cast<double>(millis.size());
    state.counters["mines"] = Constants::calculateMineCount(level);
    state.counters["p50_ms"] = percentile(millis, 0.50);
    state.counters["p95_ms"] = percentile(millis, 0.95);
    state.counters["max_ms"] = *std::max_element(millis.begin(), millis.end());
    state.counters["pass_pct"] = 100.0 * passed / n;
    state.counters["attempts"] = attempts / n;
    state.counters["runs"] = runs / n;
    state.counters["repairs"] = repairs / n;
}

void levels(benchmark::internal::Benchmark* b) {
    for (int click : {0, 1})
        for (int level : {-15, -1, 0, 4, 20, 50, 100, 150, 200, 250, 300, 350, 371}) b->Args({level, click});
}

}  // namespace

BENCHMARK(generate)->Apply(levels)->ArgNames({"level", "random_click"})->Iterations(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
