/*
 * Initialises the game service first, then continues the latest battle the database holds; when
 * there is none, it starts a new one numbered count + 1, so a count of 0 gives number 1.
 */
#include "app/start_game.h"

#include "storage/database_service.h"
#include "engine/game_service.h"

namespace zelvar {

QCoro::Task<> openLatestOrNewBattle(GameService& game, DatabaseService& database, const AppLocalizations& texts) {
    auto init = game.initialize();
    co_await init;
    const auto latest = database.getLatestBattlefront();
    if (latest) {
        auto open = game.continueBattle(*latest);
        co_await open;
        co_return;
    }
    auto counting = database.getBattlefrontsCount();
    const int count = co_await counting;
    auto start = game.startNewBattle(texts.getBattlefrontName(count + 1), false);
    co_await start;
}

}  // namespace zelvar
