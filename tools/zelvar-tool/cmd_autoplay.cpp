// zelvar-tool autoplay --data-dir DIR [--plain] [--battlefronts N] [--levels K] [--lose-rate P] [--seed S]
//   Plays through GameService as the game page does and leaves in DIR the store a player
//   would. DIR is opened through the game's start-up (database key from the installation's
//   protected storage); with --plain the boxes are opened without a key, for inspection.
//   An unfinished game left by an earlier run is continued first.
#include <QCoro/QCoroTask>
#include <QDir>
#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "autoplayer.h"
#include "command.h"
#include "core/game/map_generator.h"
#include "core/util/debug_print.h"
#include "engine/offline_cloud.h"
#include "storage/database_initialization_service.h"
#include "engine/game_service.h"
#include "storage/database_service_impl.h"
#include "platform/store_path_provider.h"
#include "store/record_codecs.h"
#include "store/store.h"

namespace zelvar::tool {
namespace {

void openPlain(const QString& dir) {
    Store& store = Store::instance();
    store.setDirectory(dir);
    registerRecordCodecs(store);
    for (const char* name : {"maps", "records", "settings", "battlefronts", "update_prefs"})
        store.openBoxNow(QString::fromLatin1(name), std::nullopt);
}

double percentile(std::vector<std::int64_t> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t i = std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5));
    return static_cast<double>(v[i]);
}

int runAutoplay(const QStringList& args) {
    const Options o = Options::parse(args, {QStringLiteral("--plain"), QStringLiteral("--verbose")});
    AutoplayOptions options;
    options.battlefronts = static_cast<int>(o.integer(QStringLiteral("--battlefronts"), 1));
    options.levels = static_cast<int>(o.integer(QStringLiteral("--levels"), 3));
    options.loseRate = o.real(QStringLiteral("--lose-rate"), 0.0);
    options.seed = static_cast<std::uint64_t>(o.integer(QStringLiteral("--seed"), 0));
    if (options.battlefronts < 0 || options.levels < 1 || options.loseRate < 0 || options.loseRate >= 1)
        throw std::invalid_argument("--battlefronts takes 0 or more, --levels 1 or more, --lose-rate 0 to below 1");

    if (o.has(QStringLiteral("--plain"))) {
        if (!o.has(QStringLiteral("--data-dir"))) throw std::invalid_argument("--data-dir DIR is required");
        const QString dir = QDir(o.value(QStringLiteral("--data-dir"))).absolutePath();
        if (!QDir().mkpath(dir)) throw std::invalid_argument(("cannot create " + dir).toStdString());
        openPlain(dir);
    } else {
        openDataDir(o);
        runTask(openLocalStorage());
    }
    DatabaseServiceImpl database(Store::instance());
    runTask(database.initialize());

    // With a seed every map, and so every game, is the same from run to run.
    std::mt19937_64 seeds(options.seed ? options.seed : std::random_device{}());
    MapFactory maps = [&seeds](const QString& b, int level, int x, int y, const std::optional<QString>& previous) {
        MapGenerator generator{Random(seeds())};
        return generator.generateMap(b, level, x, y, previous);
    };
    OfflineCloud cloud;  // autoplay never reaches the web service
    GameService game(database, cloud, cloud, currentScheduler(), maps);
    runTask(game.initialize());

    Autoplayer player(game, database, options);
    const AutoplayStats s = player.run();
    std::printf("games played: %d (continued %d)\nwon: %d\nlost: %d\nclicks: %d\n", s.played, s.continued, s.won, s.lost,
                s.clicks);
    std::printf("click handling (us): p50 %.0f, p95 %.0f, max %.0f\n", percentile(s.clickMicros, 0.5),
                percentile(s.clickMicros, 0.95), percentile(s.clickMicros, 1.0));
    return 0;
}

}  // namespace

Command autoplayCommand() {
    return {"autoplay", "play games through the engine and leave a player's store behind",
            "autoplay --data-dir DIR [--plain] [--battlefronts N] [--levels K] [--lose-rate P] [--seed S] [--verbose]",
            runAutoplay};
}

}  // namespace zelvar::tool
