// zelvar-tool mapgen --level L --x X --y Y [--count N] [--seed S]: makes maps as the game does at
// a first click and prints each as one line of its JSON form; a summary goes to stderr. With a
// seed the whole output repeats: the layouts come from the seeded generator, the identifiers
// from a second stream of the same seed, and createdAt is fixed at 2000-01-01T00:00:00.000.
#include <algorithm>
#include <optional>
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "command.h"
#include "core/game/map_generator.h"
#include "core/util/clock.h"
#include "core/util/uuid_generator.h"

namespace zelvar::tool {

namespace {

// A UUID v4 text drawn from a seeded source, so that --seed reproduces the whole output.
QString seededUuid(Random& random) {
    static const char* hex = "0123456789abcdef";
    QString s;
    for (int i = 0; i < 36; ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            s += QLatin1Char('-');
        } else if (i == 14) {
            s += QLatin1Char('4');
        } else if (i == 19) {
            s += QLatin1Char(hex[8 + uniformBelow(random, 4)]);
        } else {
            s += QLatin1Char(hex[uniformBelow(random, 16)]);
        }
    }
    return s;
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

}  // namespace

Command mapgenCommand() {
    return {"mapgen", "make no-guess maps as the game does at a first click",
            "mapgen --level L --x X --y Y [--count N] [--seed S]   (a seed makes the output reproducible)",
            [](const QStringList& args) {
                const Options o = Options::parse(args, {});
                for (const char* required : {"--level", "--x", "--y"})
                    if (!o.has(QLatin1String(required))) throw std::invalid_argument(std::string(required) + " is required");
                const long long level = o.integer(QStringLiteral("--level"), 0);
                const long long x = o.integer(QStringLiteral("--x"), 0);
                const long long y = o.integer(QStringLiteral("--y"), 0);
                const long long count = o.integer(QStringLiteral("--count"), 1);
                if (level < -1000000 || level > 1000000) throw std::invalid_argument("--level takes -1000000 to 1000000");
                if (x < 0 || x >= kBoardWidth) throw std::invalid_argument("--x takes 0 to 15");
                if (y < 0 || y >= kBoardHeight) throw std::invalid_argument("--y takes 0 to 29");
                if (count < 1 || count > 1000000) throw std::invalid_argument("--count takes 1 to 1000000");

                const bool seeded = o.has(QStringLiteral("--seed"));
                bool ok = false;
                const std::uint64_t seed = o.value(QStringLiteral("--seed")).toULongLong(&ok);
                if (seeded && !ok) throw std::invalid_argument("--seed takes a whole number from 0 to 2^64-1");

                MapGenerator generator(seeded ? Random(seed) : MapGenerator::randomlySeeded());
                Random idRandom(seed ^ 0x9e3779b97f4a7c15ULL);
                ManualClock fixedClock(DateTime::local({.year = 2000, .month = 1, .day = 1}));
                std::optional<ScopedClock> clockScope;
                if (seeded) {
                    generator.setUuidSource([&idRandom] { return seededUuid(idRandom); });
                    clockScope.emplace(fixedClock);
                }
                const QString battlefront = seeded ? seededUuid(idRandom) : UuidGenerator::generateV4();

                std::vector<double> millis;
                long long fallbacks = 0;
                for (long long i = 0; i < count; ++i) {
                    const auto start = std::chrono::steady_clock::now();
                    const MapData map = generator.generateMap(battlefront, static_cast<int>(level), static_cast<int>(x),
                                                              static_cast<int>(y));
                    millis.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
                    if (generator.lastReport().untested) ++fallbacks;
                    std::printf("%s\n", map.toJson().dump().c_str());
                }
                std::fflush(stdout);
                std::fprintf(stderr, "maps: %lld, untested fallbacks: %lld, median: %.3f ms, p95: %.3f ms\n", count,
                             fallbacks, percentile(millis, 0.5), percentile(millis, 0.95));
                return 0;
            }};
}

}  // namespace zelvar::tool
