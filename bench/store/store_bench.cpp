// The box store at the sizes the game reaches and beyond. Box files live in a scratch directory
// under $TMPDIR; the file system's page cache is warm after the first pass.
//   open_records_box     opening an encrypted "records" box of 2,000 game records of 300 actions
//                        (decrypt, check, decode every frame); bytes/s counts the box file
//   put_game_record      putting one 1,000-action game record into an encrypted box that holds
//                        200 others, always under the same key, as the game saves its current
//                        record after each click; median and 99th percentile of single puts
//                        (every 61st put also compacts the box, as the rule says)
//   put_and_sync_record  the save that ends a level: putting one finished 1,000-action game
//                        record into the encrypted box above, then flushing the "records" and
//                        "maps" box files (the level's map saved before it) to the device
//                        (fdatasync); median and 99th percentile of the put and the two flushes
//   compact_box          compacting a 100 MB box (80 MB live) into a fresh file, synced to the
//                        device before it replaces the box file; bytes/s counts the box file
//   open_under_wrong_key the box of open_records_box opened under another key: no frame passes,
//                        so the open searches the whole file for a sound frame (FrameScanner)
//                        before it refuses; bytes/s counts the box file
//   scan_hostile_bytes   the search over 4 MB built so that every fourth position holds a
//                        length reaching 65,793 bytes on and a key that fits (one checksum a
//                        position, each through crc32_combine); bytes/s counts the buffer
//   open_damaged_frame   opening the box of open_records_box with one flipped byte in its
//                        middle frame: the search past it, the skipped bytes copied aside and
//                        flushed, and the file rewritten without them (a compaction); each
//                        iteration starts from the damaged file
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "common/finished_record.h"
#include "store/frame_reader.h"
#include "store/record_codecs.h"
#include "store/store.h"
#include "store/store_error.h"

using namespace zelvar;

namespace {

const QByteArray kKey(32, '\x42');

double percentile(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

std::unique_ptr<Store> storeIn(const QString& dir) {
    auto store = std::make_unique<Store>();
    store->setDirectory(dir);
    registerRecordCodecs(*store);
    return store;
}

void openRecordsBox(benchmark::State& state) {
    QTemporaryDir dir;
    {
        auto store = storeIn(dir.path());
        auto box = store->openBoxNow(QStringLiteral("records"), kKey);
        for (int i = 0; i < 2000; ++i) {
            GameRecord r = bench::finishedRecord(i, 300);
            box->putNow({{BoxKey(r.uuid()), Value::record(std::move(r))}});
        }
    }
    const qint64 fileSize = QFileInfo(QDir(dir.path()).filePath(QStringLiteral("records.zbox"))).size();
    for (auto _ : state) {
        auto store = storeIn(dir.path());
        auto box = store->openBoxNow(QStringLiteral("records"), kKey);
        if (box->length() != 2000) state.SkipWithError("wrong record count");
        store->closeAllNow();
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["box_MB"] = double(fileSize) / 1e6;
}

void putGameRecord(benchmark::State& state) {
    QTemporaryDir dir;
    auto store = storeIn(dir.path());
    auto box = store->openBoxNow(QStringLiteral("records"), kKey);
    for (int i = 0; i < 200; ++i) {
        GameRecord r = bench::finishedRecord(i, 300);
        box->putNow({{BoxKey(r.uuid()), Value::record(std::move(r))}});
    }
    const GameRecord current = bench::finishedRecord(9999, 1000);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        box->putNow({{BoxKey(current.uuid()), Value::record(current)}});
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

void putAndSyncRecord(benchmark::State& state) {
    QTemporaryDir dir;
    auto store = storeIn(dir.path());
    auto maps = store->openBoxNow(QStringLiteral("maps"), kKey);
    auto box = store->openBoxNow(QStringLiteral("records"), kKey);
    maps->putNow({{BoxKey(QStringLiteral("map")), Value(QByteArray(1500, 'm'))}});
    for (int i = 0; i < 200; ++i) {
        GameRecord r = bench::finishedRecord(i, 300);
        box->putNow({{BoxKey(r.uuid()), Value::record(std::move(r))}});
    }
    const GameRecord finished = bench::finishedRecord(9999, 1000);
    std::vector<double> micros;
    for (auto _ : state) {
        // The level's map was saved at its first click, not yet flushed.
        maps->putNow({{BoxKey(QStringLiteral("map")), Value(QByteArray(1500, 'm'))}});
        const auto start = std::chrono::steady_clock::now();
        box->putNow({{BoxKey(finished.uuid()), Value::record(finished)}});
        maps->syncNow();
        box->syncNow();
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

void compactBox(benchmark::State& state) {
    QTemporaryDir dir;
    const QString pristine = QDir(dir.path()).filePath(QStringLiteral("pristine.bin"));
    const QString boxFile = QDir(dir.path()).filePath(QStringLiteral("big.zbox"));
    {
        // 800 live values of 100 kB, then 200 of them written again: built as two boxes whose
        // files are joined, since writing it through one box would compact it on the way.
        const QByteArray payload(100'000, 'p');
        auto store = storeIn(dir.path());
        auto first = store->openBoxNow(QStringLiteral("first"));
        auto second = store->openBoxNow(QStringLiteral("second"));
        for (int i = 0; i < 800; ++i) first->putNow({{BoxKey(QStringLiteral("k%1").arg(i)), Value(payload)}});
        for (int i = 0; i < 200; ++i) second->putNow({{BoxKey(QStringLiteral("k%1").arg(i * 4)), Value(payload)}});
        store->closeAllNow();
        QFile out(pristine);
        out.open(QIODevice::WriteOnly);
        for (const char* part : {"first.zbox", "second.zbox"}) {
            QFile in(QDir(dir.path()).filePath(QLatin1String(part)));
            in.open(QIODevice::ReadOnly);
            out.write(in.readAll());
        }
    }
    const qint64 fileSize = QFileInfo(pristine).size();
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(boxFile);
        QFile::copy(pristine, boxFile);
        auto store = storeIn(dir.path());
        auto box = store->openBoxNow(QStringLiteral("big"));
        if (box->deletedEntries() != 200) state.SkipWithError("wrong setup");
        state.ResumeTiming();
        box->compactNow();
        state.PauseTiming();
        if (box->deletedEntries() != 0 || box->length() != 800) state.SkipWithError("not compacted");
        store->closeAllNow();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["box_MB"] = double(fileSize) / 1e6;
}

// The encrypted records box of openRecordsBox, built once per benchmark.
QString recordsBoxIn(const QString& dir) {
    auto store = storeIn(dir);
    auto box = store->openBoxNow(QStringLiteral("records"), kKey);
    for (int i = 0; i < 2000; ++i) {
        GameRecord r = bench::finishedRecord(i, 300);
        box->putNow({{BoxKey(r.uuid()), Value::record(std::move(r))}});
    }
    return QDir(dir).filePath(QStringLiteral("records.zbox"));
}

void openUnderWrongKey(benchmark::State& state) {
    QTemporaryDir dir;
    const qint64 fileSize = QFileInfo(recordsBoxIn(dir.path())).size();
    const QByteArray otherKey(32, '\x43');
    for (auto _ : state) {
        auto store = storeIn(dir.path());
        try {
            store->openBoxNow(QStringLiteral("records"), otherKey);
            state.SkipWithError("opened under another key");
        } catch (const UnreadableBoxError&) {
        }
    }
    state.SetBytesProcessed(state.iterations() * fileSize);
    state.counters["box_MB"] = double(fileSize) / 1e6;
}

void scanHostileBytes(benchmark::State& state) {
    QByteArray bytes;
    while (bytes.size() < (4 << 20)) bytes.append("\x01\x01\x01\x00", 4);
    std::uint64_t checks = 0;
    for (auto _ : state) {
        FrameScanner scanner(bytes.constData(), static_cast<std::size_t>(bytes.size()), 0x5eed5eedu);
        if (scanner.find(0)) state.SkipWithError("a frame was found");
        checks = scanner.checksumsComputed();
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    state.counters["checksums"] = double(checks);
}

void openDamagedFrame(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = recordsBoxIn(dir.path());
    QFile in(file);
    in.open(QIODevice::ReadOnly);
    QByteArray damaged = in.readAll();
    in.close();
    damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x20);
    for (auto _ : state) {
        state.PauseTiming();
        for (const QString& f : QDir(dir.path()).entryList({QStringLiteral("*.bytes")}, QDir::Files))
            QFile::remove(QDir(dir.path()).filePath(f));
        QFile out(file);
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        out.write(damaged);
        out.close();
        auto store = storeIn(dir.path());
        // The open reports the skip on stderr: not in the benchmark's output.
        std::fflush(stderr);
        const int saved = ::dup(2), null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        state.ResumeTiming();
        auto box = store->openBoxNow(QStringLiteral("records"), kKey);
        state.PauseTiming();
        std::fflush(stderr);
        ::dup2(saved, 2);
        ::close(saved);
        ::close(null);
        if (box->length() != 1999) state.SkipWithError("not one record lost");
        store->closeAllNow();
        state.ResumeTiming();
    }
    state.SetBytesProcessed(state.iterations() * damaged.size());
}

}  // namespace

BENCHMARK(openUnderWrongKey)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(scanHostileBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(openDamagedFrame)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();
BENCHMARK(openRecordsBox)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseRealTime();
BENCHMARK(putGameRecord)->Unit(benchmark::kMicrosecond)->Iterations(3000);
BENCHMARK(putAndSyncRecord)->Unit(benchmark::kMicrosecond)->Iterations(300)->UseRealTime();
BENCHMARK(compactBox)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

BENCHMARK_MAIN();
