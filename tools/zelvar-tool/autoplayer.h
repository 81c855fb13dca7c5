#pragma once
// A player that drives GameService exactly as the game page does: new battles, first clicks,
// reveals and chords by deduction from what the board shows, flags (now and then in flag
// mode), next levels, restarts after a loss, and continuing an unfinished game.
#include <QString>
#include <cstdint>
#include <random>
#include <vector>

namespace zelvar {
class GameService;
class DatabaseService;
}

namespace zelvar::tool {

struct AutoplayOptions {
    int battlefronts = 1;
    int levels = 3;          // levels won per battlefront
    double loseRate = 0.0;   // chance that a game is thrown away on a mine
    std::uint64_t seed = 0;  // 0: random
};

struct AutoplayStats {
    int played = 0, won = 0, lost = 0, clicks = 0, continued = 0;
    std::vector<std::int64_t> clickMicros;
};

class Autoplayer {
public:
    Autoplayer(GameService& game, DatabaseService& database, AutoplayOptions options);
    // Plays the whole run; throws what the engine throws.
    AutoplayStats run();

private:
    enum class Outcome { won, lost };
    Outcome playGame();  // plays the current game to its end
    bool makeMove();     // one deduced move; false when stuck
    void click(int x, int y, bool longPress, bool rightClick);
    void flag(int x, int y);
    GameService& _game;
    DatabaseService& _database;
    AutoplayOptions _options;
    std::mt19937_64 _random;
    AutoplayStats _stats;
};

}  // namespace zelvar::tool
