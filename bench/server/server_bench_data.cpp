// The load benchmark's data: the body of a sound 30-level upload, and a database seeded with
// synthetic battlefronts and records in one statement per table (generated inside the database).
//   server_bench_data upload [--levels N]            prints an upload body on stdout
//   server_bench_data seed --database URL --battlefronts N --records-per-battlefront K
//   server_bench_data time FILE [--rounds N]          times the steps of an upload's own work
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cstdio>
#include <map>

#include "database.h"
#include "upload_fixture.h"

using namespace zelvar;
using namespace zelvar::server;

namespace {

QString option(const QStringList& args, const char* name, const QString& fallback) {
    const int i = int(args.indexOf(QLatin1String(name)));
    return i >= 0 && i + 1 < args.size() ? args[i + 1] : fallback;
}

int seed(const QStringList& args) {
    Database db(DatabaseUrl::parse(option(args, "--database", {})));
    db.migrate();
    const qlonglong fronts = option(args, "--battlefronts", QStringLiteral("100000")).toLongLong();
    const qlonglong per = option(args, "--records-per-battlefront", QStringLiteral("10")).toLongLong();
    const UploadMap map = test::makeMap(0, 99);
    const UploadRecord record = test::makeWinningRecord(map);
    // Seeded records only give the tables their size; a short action list keeps the file small.
    const QString actions = QString::fromStdString(Json::array({record.actions.front().toJson()}).dump());
    const bool pg = db.isPostgres();
    // A series 1..N and the identifier of number i, in each dialect.
    auto series = [&](const char* n) {
        return pg ? QStringLiteral("SELECT generate_series(1, %1) AS i").arg(QLatin1String(n))
                  : QStringLiteral(
                        "WITH RECURSIVE s(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM s WHERE i < %1) "
                        "SELECT i FROM s")
                        .arg(QLatin1String(n));
    };
    auto id = [&](const char* prefix, const char* expr) {
        return pg ? QStringLiteral("'%1' || lpad(to_hex(%2), 12, '0')").arg(QLatin1String(prefix), QLatin1String(expr))
                  : QStringLiteral("'%1' || printf('%012x', %2)").arg(QLatin1String(prefix), QLatin1String(expr));
    };
    const QString frontId = id("bf000000-0000-4000-8000-", "i");
    const QString deviceId = id("de000000-0000-4000-8000-", "(i % 1000)");
    std::fprintf(stderr, "seeding %lld battlefronts, %lld records ...\n", fronts, fronts * per);
    db.transaction([&] {
        db.exec(
            QStringLiteral("INSERT INTO devices (uuid, platform, locale, nickname, info, registrations, created_at, "
                           "last_seen_at) SELECT ") +
                id("de000000-0000-4000-8000-", "i") +
                QStringLiteral(", 'linux', 'en_US', 'player', '{}', 1, 0, 0 FROM (") + series("1000") +
                QStringLiteral(") s WHERE true ON CONFLICT DO NOTHING"),
            {});
        db.exec(
            QStringLiteral("INSERT INTO battlefronts (uuid, device_uuid, name, description, created_at, last_updated, "
                           "claimed_level, latest_level, is_completed, mining_method, last_sync_at) SELECT ") +
                frontId + QStringLiteral(", ") + deviceId +
                QStringLiteral(", 'Front ' || i, NULL, '2026-12-01T10:00:00.000', '2026-12-01T11:00:00.000', "
                               "i % 200, i % 200, 0, 0, i FROM (") +
                series(QByteArray::number(fronts).constData()) +
                QStringLiteral(") s WHERE true ON CONFLICT DO NOTHING"),
            {});
        db.exec(QStringLiteral(
                    "INSERT INTO maps (uuid, battlefront_uuid, device_uuid, level, mine_count, bitmap, created_at, "
                    "completed_at, first_click_x, first_click_y, previous_map_uuid, last_sync_at) SELECT ") +
                    id("ma000000-0000-4000-8000-", "i") + QStringLiteral(", ") + frontId + QStringLiteral(", ") +
                    deviceId +
                    QStringLiteral(
                        ", 0, 81, '%1', '2026-12-01T10:00:00.000', '2026-12-01T10:05:00.000', 7, 14, NULL, i FROM (")
                        .arg(map.bitmapBase64) +
                    series(QByteArray::number(fronts).constData()) +
                    QStringLiteral(") s WHERE true ON CONFLICT DO NOTHING"),
                {});
        const QString n = QString::number(fronts * per);
        const QString front = QStringLiteral("((i - 1) / %1 + 1)").arg(per);
        db.exec(
            QStringLiteral(
                "INSERT INTO records (uuid, map_uuid, battlefront_uuid, device_uuid, start_time, end_time, is_win, "
                "duration_seconds, total_actions, mining_method, actions, last_sync_at) SELECT ") +
                id("ec000000-0000-4000-8000-", "i") + QStringLiteral(", ") +
                id("ma000000-0000-4000-8000-", front.toLatin1().constData()) + QStringLiteral(", ") +
                id("bf000000-0000-4000-8000-", front.toLatin1().constData()) + QStringLiteral(", ") +
                id("de000000-0000-4000-8000-",
                   (QStringLiteral("(") + front + QStringLiteral(" % 1000)")).toLatin1().constData()) +
                QStringLiteral(", '2026-12-01T10:00:00.000', '2026-12-01T10:05:00.000', 1, 300, %1, 0, '%2', i FROM (")
                    .arg(0)
                    .arg(actions) +
                series(n.toLatin1().constData()) + QStringLiteral(") s WHERE true ON CONFLICT DO NOTHING"),
            {});
    });
    // As a database that has run a while: statistics taken, visibility map set (autovacuum).
    db.exec(pg ? QStringLiteral("VACUUM ANALYZE") : QStringLiteral("ANALYZE"));
    // PostgreSQL writes the seeded pages to its files now, not in a checkpoint during a measured
    // run (SQLite's are copied from its log when the database closes).
    if (pg) db.exec(QStringLiteral("CHECKPOINT"));
    std::fprintf(stderr, "seeded\n");
    return 0;
}

// The CPU work of one upload outside the database, step by step (median of N rounds, in
// microseconds): the body's hash and its comparison with the body kept (all a body sent again
// unchanged costs outside the database), reading the body,
// checking the maps, the records' digests, their replay, and the text of their actions as stored.
int timeSteps(const QStringList& args) {
    QFile file(args.value(1));
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the upload body");
    const QByteArray body = file.readAll();
    const QByteArray kept(body.constData(), body.size());
    const int rounds = option(args, "--rounds", QStringLiteral("50")).toInt();
    std::map<std::string, std::vector<double>> times;
    QElapsedTimer t;
    auto lap = [&](const char* step) {
        times[step].push_back(double(t.nsecsElapsed()) / 1000.0);
        t.restart();
    };
    for (int i = 0; i < rounds; ++i) {
        t.start();
        if (qHashBits(body.constData(), std::size_t(body.size()), std::size_t(i)) == 0 || kept != body)
            throw std::runtime_error("the body differs from its copy");
        lap("0 the body's hash, compared");
        const Upload u = parseUploadText(body.constBegin(), body.constEnd());
        lap("1 read the body");
        for (const UploadMap& m : u.maps)
            if (checkMap(m)) throw std::runtime_error("a map fails its check");
        lap("2 check the maps");
        std::map<QString, const UploadMap*> maps;
        for (const UploadMap& m : u.maps) maps[m.uuid] = &m;
        for (const UploadRecord& g : u.records) (void)recordCheckDigest(g, *maps.at(g.mapUuid));
        lap("3 digests");
        for (const UploadRecord& g : u.records)
            if (checkRecord(g, *maps.at(g.mapUuid))) throw std::runtime_error("a record fails its check");
        lap("4 replay every record");
        std::size_t n = 0;
        for (const UploadRecord& g : u.records) n += g.actionsText().size();
        lap(n ? "5 actions as stored" : "5 actions as stored (none)");
    }
    std::printf("%d rounds of a %lld-byte body, median microseconds:\n", rounds, qlonglong(body.size()));
    for (auto& [step, v] : times) {
        std::sort(v.begin(), v.end());
        std::printf("  %-28s %9.1f\n", step.c_str(), v[v.size() / 2]);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    try {
        if (!args.isEmpty() && args[0] == QLatin1String("upload")) {
            const int levels = option(args, "--levels", QStringLiteral("30")).toInt();
            test::UploadFixture f = test::UploadFixture::won(levels, 4242);
            std::printf("%s\n", f.body(QStringLiteral("Benchmark front")).dump().c_str());
            return 0;
        }
        if (!args.isEmpty() && args[0] == QLatin1String("seed")) return seed(args);
        if (!args.isEmpty() && args[0] == QLatin1String("time")) return timeSteps(args);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "server_bench_data: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr,
                 "usage: server_bench_data upload [--levels N] | seed --database URL [--battlefronts N] "
                 "[--records-per-battlefront K] | time FILE [--rounds N]\n");
    return 2;
}
