#pragma once
// An engine over a real store in a temporary directory, a manual clock and scheduler, a
// scripted cloud and maps drawn by hand.
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <deque>
#include <memory>

#include "core/game/constants.h"
#include "core/util/clock.h"
#include "core/util/scheduler.h"
#include "core/util/uuid_generator.h"
#include "engine/contracts/cloud_contracts.h"
#include "storage/database_service.h"
#include "engine/game_service.h"
#include "store/store.h"
#include "core/util/run_task.h"

namespace zelvar::testing {

// A map from a list of mine cells; its mine count is the level's, as a generated map's is.
inline MapData layoutMap(const std::vector<std::pair<int, int>>& mines, const QString& battlefrontUuid, int level,
                         int x, int y, const std::optional<QString>& previous) {
    std::vector<bool> cells(kBoardWidth * kBoardHeight, false);
    for (auto [mx, my] : mines) cells[static_cast<std::size_t>(my * kBoardWidth + mx)] = true;
    return MapData{.uuid = UuidGenerator::generateV4(),
                   .bitmapBase64 = MapData::encodeBitmapBase64(cells, kBoardWidth, kBoardHeight),
                   .mineCount = Constants::calculateMineCount(level),
                   .createdAt = now(),
                   .level = level,
                   .firstClickX = x,
                   .firstClickY = y,
                   .previousMapUuid = previous,
                   .battlefrontUuid = battlefrontUuid};
}

// Mines around the bottom-right corner: a click at (0,0) opens everything but (15,29),
// which a second click opens to win.
inline const std::vector<std::pair<int, int>> kTwoClickWin{{14, 28}, {15, 28}, {14, 29}};

class ScriptedCloud final : public RemoteMapSource, public SyncScheduler {
public:
    explicit ScriptedCloud(Scheduler& s) : _scheduler(s) {}
    bool registered = false;
    int downloadDelayMs = 0;
    std::optional<MapData> remoteMap;  // nothing: the web service has no map
    bool failHard = false;             // another error than "no map"
    int downloads = 0;
    int syncRequests = 0;

    bool isDeviceRegistered() const override { return registered; }
    QCoro::Task<MapData> getRemoteBattlefrontMapData(QString battlefrontUuid, int level) override {
        ++downloads;
        if (downloadDelayMs > 0) co_await _scheduler.sleep(Milliseconds(downloadDelayMs));
        if (failHard) throw GeneralException(QStringLiteral("network down"));
        if (!remoteMap) throw NoRemoteMapDataException(battlefrontUuid, level);
        MapData m = *remoteMap;
        m.battlefrontUuid = battlefrontUuid;
        m.lastSyncAt = now();
        co_return m;
    }
    void scheduleSync() override { ++syncRequests; }

private:
    Scheduler& _scheduler;
};

// A database service over fresh encrypted boxes of a real store in `dir`.
struct TestDatabase {
    explicit TestDatabase(const QString& dir);
    ~TestDatabase();
    std::unique_ptr<Store> store;
    std::unique_ptr<DatabaseService> service;
};

struct Engine : ::testing::Test {
    QTemporaryDir dir;
    ManualClock clock;
    ScopedClock useClock{clock};
    ManualScheduler scheduler{&clock};
    ScriptedCloud cloud{scheduler};
    std::unique_ptr<TestDatabase> testDb;
    DatabaseService* db = nullptr;
    std::vector<std::pair<int, int>> mines = kTwoClickWin;
    struct Made {
        int level, x, y;
        std::optional<QString> previous;
    };
    std::vector<Made> made;
    std::unique_ptr<GameService> game;

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        testDb = std::make_unique<TestDatabase>(dir.path());
        db = testDb->service.get();
        game = newGame();
        run(game->initialize());
    }
    std::unique_ptr<GameService> newGame() {
        return std::make_unique<GameService>(
            *db, cloud, cloud, scheduler,
            [this](const QString& b, int level, int x, int y, const std::optional<QString>& prev) {
                made.push_back({level, x, y, prev});
                return layoutMap(mines, b, level, x, y, prev);
            });
    }
    template <typename T>
    T run(QCoro::Task<T> t) {
        return runTask(std::move(t));
    }
    void run(QCoro::Task<> t) { runTask(std::move(t)); }
    void click(int x, int y, bool longPress = false, bool right = false) {
        run(game->handleCellClick(x, y, longPress, right));
    }
    void wait(int ms) { scheduler.advance(Milliseconds(ms)); }
    GameRecord storedRecord() const { return *db->getRecord(game->state().currentRecord()->uuid()); }
    std::vector<int> boardStates(GameService& g) const {
        std::vector<int> s;
        for (int y = 0; y < kBoardHeight; ++y)
            for (int x = 0; x < kBoardWidth; ++x) s.push_back(g.getCellState(x, y));
        return s;
    }
};

}  // namespace zelvar::testing
