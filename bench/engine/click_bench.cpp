// One click as the game page makes it: GameService::handleCellClick, rules and the save of a
// 1,000-action record into an encrypted "records" box. Prints p50/p99/p99.9 over many clicks.
// The level-end click: the click on a mine that loses a level, with the completion of the
// record, its save and the flush of the level's boxes to the device.
// The click beside a large records box: the same ordinary click with 2,000 finished records of
// 300 actions (about 33 MB) in the box, so that the saves of the current record cross the
// compaction threshold every 301st click and each compaction copies the whole box.
#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "common/finished_record.h"
#include "core/util/run_task.h"
#include "core/util/scheduler.h"
#include "engine/offline_cloud.h"
#include "engine/game_service.h"
#include "storage/database_service_impl.h"
#include "store/record_codecs.h"
#include "store/store.h"

using namespace zelvar;

namespace {

// The game's four boxes and the update preferences, encrypted, in a fresh folder, with the
// database service over them.
struct BenchStore {
    QTemporaryDir dir;
    Store store;
    DatabaseServiceImpl db{store};
    BenchStore() {
        store.setDirectory(dir.path());
        registerRecordCodecs(store);
        const QByteArray key(32, '\x11');
        for (const char* name : {"maps", "records", "settings", "battlefronts", "update_prefs"})
            store.openBoxNow(QString::fromLatin1(name), key);
        runTask(db.initialize());
    }
};

// p50, p99, p99.9 and the maximum of the measured clicks, as the benchmark's counters.
void reportMicros(benchmark::State& state, std::vector<double> micros) {
    std::sort(micros.begin(), micros.end());
    auto at = [&](double p) { return micros[std::min(micros.size() - 1, static_cast<std::size_t>(p * micros.size()))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["p999_us"] = at(0.999);
    state.counters["max_us"] = micros.back();
}

// A hidden cell of the current board, to flag and unflag: every click is recorded and saved.
std::pair<int, int> hiddenCell(GameService& game) {
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            if (game.getCellState(x, y) == CellState::Hidden) return {x, y};
    return {-1, -1};
}

void BM_ClickOnThousandActionRecord(benchmark::State& state) {
    BenchStore bench;
    DatabaseServiceImpl& db = bench.db;
    OfflineCloud cloud;
    ManualScheduler scheduler;  // no clock ticks during the measurement
    GameService game(db, cloud, cloud, scheduler);
    runTask(game.startNewBattle(QStringLiteral("bench"), false));
    runTask(game.handleCellClick(7, 15, false, false));

    // A hidden cell to flag and unflag: every click is recorded and saved.
    int hx = -1, hy = -1;
    for (int y = 0; y < kBoardHeight && hx < 0; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            if (game.getCellState(x, y) == CellState::Hidden) {
                hx = x;
                hy = y;
                break;
            }
    while (game.state().currentRecord()->actions().size() < 1000) runTask(game.handleCellClick(hx, hy, false, true));
    const GameRecord base = *game.state().currentRecord();

    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        game.state().setCurrentRecord(base);  // keep the record at 1,000 actions
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        runTask(game.handleCellClick(hx, hy, false, true));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportMicros(state, micros);
    state.counters["record_bytes_json"] = static_cast<double>(base.toJson().dump().size());
}
BENCHMARK(BM_ClickOnThousandActionRecord)->Iterations(2000)->Unit(benchmark::kMicrosecond);

void BM_LevelEndClick(benchmark::State& state) {
    BenchStore bench;
    DatabaseServiceImpl& db = bench.db;
    OfflineCloud cloud;
    ManualScheduler scheduler;
    GameService game(db, cloud, cloud, scheduler);

    std::vector<double> micros;
    for (auto _ : state) {
        state.PauseTiming();
        runTask(game.startNewBattle(QStringLiteral("bench"), false));
        runTask(game.handleCellClick(7, 15, false, false));
        int mx = -1, my = -1;
        for (int y = 0; y < kBoardHeight && mx < 0; ++y)
            for (int x = 0; x < kBoardWidth; ++x)
                if (game.getCellState(x, y) == CellState::Hidden && game.getCellValue(x, y) == kMineValue) {
                    mx = x;
                    my = y;
                    break;
                }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        runTask(game.handleCellClick(mx, my, false, false));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportMicros(state, micros);
}
BENCHMARK(BM_LevelEndClick)->Iterations(200)->Unit(benchmark::kMicrosecond);

// The times the calling thread gave up the processor to wait (for the disk, a lock) so far.
long voluntaryWaits() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// 3,000 ordinary clicks on a 1,000-action record beside 2,000 finished records: with 2,001 live
// entries a compaction is due after 301 superseded frames, so the run crosses nine compactions
// of the whole box and p99.9 (the third-longest click) falls on one of them when a click waits.
// "waits" counts the clicks during which the interface thread blocked (a flush, a lock); a slow
// click without one was held up by other processes competing for the processor.
void BM_ClickBesideTwoThousandRecords(benchmark::State& state) {
    BenchStore bench;
    DatabaseServiceImpl& db = bench.db;
    {
        const std::shared_ptr<Box> records = bench.store.box(QStringLiteral("records"));
        for (int i = 0; i < 2000; ++i) {
            GameRecord r = bench::finishedRecord(i, 300);
            records->putNow({{BoxKey(r.uuid()), Value::record(std::move(r))}});
        }
    }
    OfflineCloud cloud;
    ManualScheduler scheduler;
    GameService game(db, cloud, cloud, scheduler);
    runTask(game.startNewBattle(QStringLiteral("bench"), false));
    runTask(game.handleCellClick(7, 15, false, false));
    const auto [hx, hy] = hiddenCell(game);
    while (game.state().currentRecord()->actions().size() < 1000) runTask(game.handleCellClick(hx, hy, false, true));
    const GameRecord base = *game.state().currentRecord();

    std::vector<double> micros;
    int waits = 0;
    for (auto _ : state) {
        state.PauseTiming();
        game.state().setCurrentRecord(base);
        state.ResumeTiming();
        const long waitsBefore = voluntaryWaits();
        const auto start = std::chrono::steady_clock::now();
        runTask(game.handleCellClick(hx, hy, false, true));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        if (voluntaryWaits() != waitsBefore) ++waits;
    }
    reportMicros(state, micros);
    state.counters["waits"] = waits;
    state.counters["records"] = static_cast<double>(bench.store.box(QStringLiteral("records"))->length());
}
BENCHMARK(BM_ClickBesideTwoThousandRecords)->Iterations(3000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
