#include "autoplayer.h"

#include <QCoro/QCoroTask>
#include <algorithm>
#include <chrono>
#include <optional>
#include <stdexcept>

#include "core/game/constants.h"
#include "core/util/run_task.h"
#include "storage/database_service.h"
#include "engine/game_service.h"

namespace zelvar::tool {
namespace {
template <typename F>
void forNeighbours(int x, int y, F&& f) {
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if ((dx || dy) && nx >= 0 && nx < kBoardWidth && ny >= 0 && ny < kBoardHeight) f(nx, ny);
        }
}
}  // namespace

Autoplayer::Autoplayer(GameService& game, DatabaseService& database, AutoplayOptions options)
    : _game(game), _database(database), _options(options), _random(options.seed ? options.seed : std::random_device{}()) {}

void Autoplayer::click(int x, int y, bool longPress, bool rightClick) {
    const auto start = std::chrono::steady_clock::now();
    runTask(_game.handleCellClick(x, y, longPress, rightClick));
    _stats.clickMicros.push_back(
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
    ++_stats.clicks;
}

void Autoplayer::flag(int x, int y) {
    // Now and then the player switches to flag mode and taps; otherwise a right click or a
    // long press.
    const int style = static_cast<int>(_random() % 4);
    if (style == 0) {
        if (_game.operationMode() == 0) _game.toggleOperationMode();
        click(x, y, false, false);
        _game.toggleOperationMode();
    } else {
        click(x, y, style == 1, style != 1);
    }
}

// One move from what the board shows: a satisfied number is chorded, a number whose hidden
// neighbours must all be mines gets its flags. When these simple rules are stuck the player
// opens a cell that deeper deduction proves safe; the maps are made so that one always exists.
bool Autoplayer::makeMove() {
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x) {
            if (_game.getCellState(x, y) != CellState::Revealed) continue;
            const int value = _game.getCellValue(x, y);
            if (value == 0) continue;
            int flags = 0, hidden = 0;
            forNeighbours(x, y, [&](int nx, int ny) {
                const int s = _game.getCellState(nx, ny);
                flags += s == CellState::Flagged;
                hidden += s == CellState::Hidden;
            });
            if (hidden == 0) continue;
            if (flags == value) {
                click(x, y, false, false);  // chord
                return true;
            }
            if (flags + hidden == value) {
                forNeighbours(x, y, [&](int nx, int ny) {
                    if (_game.getCellState(nx, ny) == CellState::Hidden && _game.gameState() == GameState::Playing) flag(nx, ny);
                });
                return true;
            }
        }
    // Deeper deduction, read from the map the game was made with.
    const Grid grid = _game.map()->grid();
    std::vector<std::pair<int, int>> safe;
    for (int y = 0; y < kBoardHeight; ++y)
        for (int x = 0; x < kBoardWidth; ++x)
            if (_game.getCellState(x, y) == CellState::Hidden && grid[y][x] != kMineValue) {
                bool frontier = false;
                forNeighbours(x, y, [&](int nx, int ny) { frontier |= _game.getCellState(nx, ny) == CellState::Revealed; });
                if (frontier) safe.insert(safe.begin(), {x, y});
                else safe.emplace_back(x, y);
            }
    if (safe.empty()) return false;
    const auto [x, y] = safe.front();
    click(x, y, false, false);
    return true;
}

Autoplayer::Outcome Autoplayer::playGame() {
    ++_stats.played;
    bool throwAway = std::bernoulli_distribution(_options.loseRate)(_random);
    if (_game.gameState() == GameState::Ready) {
        std::uniform_int_distribution<int> col(0, kBoardWidth - 1), row(0, kBoardHeight - 1);
        click(col(_random), row(_random), false, false);
    }
    int moves = 0;
    while (_game.gameState() == GameState::Playing) {
        if (throwAway && ++moves > 3) {
            // Step on a mine that is still closed; with every mine flagged, play on instead.
            const Grid grid = _game.map()->grid();
            std::optional<std::pair<int, int>> mine;
            for (int y = 0; y < kBoardHeight && !mine; ++y)
                for (int x = 0; x < kBoardWidth && !mine; ++x)
                    if (grid[y][x] == kMineValue && _game.getCellState(x, y) == CellState::Hidden) mine = {x, y};
            if (mine) {
                if (_game.operationMode() == 1) _game.toggleOperationMode();
                click(mine->first, mine->second, false, false);
                continue;
            }
            throwAway = false;
        }
        if (!makeMove()) throw std::runtime_error("the player found no move on a running game");
        if (++moves > 5000) throw std::runtime_error("the player made 5000 moves without ending the game");
    }
    if (_game.gameState() == GameState::Won) {
        ++_stats.won;
        return Outcome::won;
    }
    ++_stats.lost;
    return Outcome::lost;
}

AutoplayStats Autoplayer::run() {
    // An unfinished game left by an earlier run is continued first, as the home page offers.
    if (_database.hasContinueGame()) {
        if (const auto latest = _database.getLatestBattlefront(); latest && latest->origin != BattlefrontOrigin::replay) {
            runTask(_game.continueBattle(*latest));
            if (_game.gameState() == GameState::Playing) {
                ++_stats.continued;
                playGame();
            }
        }
    }
    for (int b = 0; b < _options.battlefronts; ++b) {
        const int count = static_cast<int>(_database.getNotReplayBattlefronts(false).size());
        runTask(_game.startNewBattle(QStringLiteral("自动战线 %1").arg(count + 1), false));
        int won = 0;
        while (won < _options.levels) {
            if (playGame() == Outcome::won) {
                ++won;
                if (won < _options.levels) {
                    runTask(_game.startNextLevel(*_game.map()));
                }
            } else {
                runTask(_game.restartCurrentLevel());
            }
        }
    }
    _game.stopGameTimer();
    return _stats;
}

}  // namespace zelvar::tool
