// The autoplayer leaves a store whose records hang together, and continues what it left.
#include <gtest/gtest.h>

#include <set>

#include "autoplayer.h"
#include "engine/engine_fixture.h"

using namespace zelvar;
using namespace zelvar::testing;

namespace {

// Every record's map and every map's battlefront exist; actions are numbered from 1; each
// level's map follows a won map of the level before; latestLevel is the highest map level.
void expectConsistent(const DatabaseService& db) {
    for (const Battlefront& b : db.getNotReplayBattlefronts(false)) {
        SCOPED_TRACE(b.name.toStdString());
        const std::vector<MapData> maps = db.getMapsByBattlefrontUuid(b.uuid);
        ASSERT_FALSE(maps.empty());
        int highest = maps.front().level;
        std::map<QString, MapData> byUuid;
        for (const MapData& m : maps) {
            highest = std::max(highest, m.level);
            byUuid.emplace(m.uuid, m);
        }
        EXPECT_EQ(b.latestLevel, highest);
        for (const MapData& m : maps) {
            if (m.previousMapUuid) {
                ASSERT_TRUE(byUuid.count(*m.previousMapUuid)) << "previous map of level " << m.level;
                const MapData& prev = byUuid.at(*m.previousMapUuid);
                EXPECT_EQ(prev.level + 1, m.level);
                EXPECT_TRUE(prev.completedAt) << "a level follows a won map";
            } else {
                EXPECT_TRUE(m.level == 0 || m.level == -15) << "only a first level has no previous map";
            }
            for (const GameRecord& r : db.getRecordsByMapUuid(m.uuid)) {
                ASSERT_FALSE(r.actions().empty());
                for (std::size_t i = 0; i < r.actions().size(); ++i) EXPECT_EQ(r.actions()[i].s, int(i) + 1);
                EXPECT_EQ(r.actions()[0].action(), ActionType::changeSettings);
                if (r.isWin()) {
                    EXPECT_TRUE(m.completedAt);
                }
            }
        }
    }
}

struct Autoplay : Engine {};

TEST_F(Autoplay, ContinuesAnUnfinishedGameAndLeavesAConsistentStore) {
    // A game left unfinished, as a tool stopped mid-game leaves it.
    run(game->startNewBattle(QStringLiteral("left"), false));
    click(0, 0);
    game.reset();

    game = std::make_unique<GameService>(*db, cloud, cloud, scheduler);  // the real generator
    run(game->initialize());
    tool::Autoplayer player(*game, *db, {.battlefronts = 2, .levels = 3, .loseRate = 0.3, .seed = 11});
    const tool::AutoplayStats stats = player.run();
    EXPECT_EQ(stats.continued, 1);
    EXPECT_GE(stats.won, 6);
    EXPECT_EQ(stats.played, stats.won + stats.lost);
    EXPECT_EQ(static_cast<int>(stats.clickMicros.size()), stats.clicks);
    // The continued battlefront never left level 0, and a new battle clears such battlefronts.
    EXPECT_EQ(db->getNotReplayBattlefronts(false).size(), 2u);
    expectConsistent(*db);
}

}  // namespace
